// Thread timers without a window (SetTimer/KillTimer with no window). Main thread only; expiries
// arrive through the main thread's message loop, those that fall due meanwhile merged into one.
#pragma once

#include <cstdint>

namespace platform {

// Called with the context given to SetThreadTimer and the timer's id.
using TimerProc = void (*)(void* context, std::uintptr_t id);

// Starts a periodic timer; returns its non-zero id, or 0 when the system refuses.
std::uintptr_t SetThreadTimer(unsigned intervalMs, TimerProc proc, void* context);
// Stops the timer with this id; an unknown id is ignored.
void KillThreadTimer(std::uintptr_t id);

}  // namespace platform
