// Running the shared loop from a benchmark until something has happened.
#pragma once

#include <chrono>
#include <functional>

#include "kivsys.h"

// Runs the loop until done() holds (true) or limit has passed (false).
inline bool RunLoopUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    kivsys_run_once(10);
  }
  return true;
}
