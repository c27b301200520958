// Running the shared message loop from a test.
#pragma once

#include <chrono>

#include "kivsys.h"

// Runs the loop until condition holds or limit passes; the condition's last value.
template <typename Condition>
bool RunLoopUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    kivsys_run_once(10);
  }
  return true;
}

// Runs the loop until a few milliseconds pass with nothing to do: on loopback every byte sent
// before has then been read and handled.
inline void Settle() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int quiet = 0;
  while (quiet < 2 && std::chrono::steady_clock::now() < deadline) quiet = kivsys_run_once(3) == 0 ? quiet + 1 : 0;
}
