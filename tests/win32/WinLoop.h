// The message loop of the test's main thread, as the host runs it: what the plug-in's window and
// thread timers receive arrives only while the loop runs.
#pragma once

#include <windows.h>

#include <chrono>

// Runs the loop until the condition holds or the time is up; false when the time ran out.
template <typename Condition>
bool RunLoopUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

inline void RunLoopFor(std::chrono::milliseconds time) {
  RunLoopUntil([] { return false; }, time);
}
