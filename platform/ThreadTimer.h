// Thread timers without a window (SetTimer/KillTimer with no window). Main thread only; expiries
// arrive through the main thread's message loop, those that fall due meanwhile merged into one.
#pragma once

#include <cstdint>

namespace platform {

// The longest interval a thread timer takes: USER_TIMER_MAXIMUM (longer ones are cut to it), and
// on POSIX the same, so that both builds keep the same periods.
inline constexpr std::uint32_t MaxThreadTimerInterval = 0x7FFFFFFF;

// Called with the context given to SetThreadTimer and the timer's id.
using TimerProc = void (*)(void* context, std::uintptr_t id);

// Starts a periodic timer; returns its non-zero id, or 0 when the system refuses.
std::uintptr_t SetThreadTimer(unsigned intervalMs, TimerProc proc, void* context);
// Stops the timer with this id; an unknown id is ignored.
void KillThreadTimer(std::uintptr_t id);

}  // namespace platform
