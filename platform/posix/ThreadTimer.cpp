/*
 * Forwards thread timers to the message loop and passes its ids through unchanged.
 */
#include "platform/ThreadTimer.h"

#include "kivsys.h"

namespace platform {

std::uintptr_t SetThreadTimer(unsigned intervalMs, TimerProc proc, void* context) {
  return kivsys_set_timer(intervalMs, proc, context);
}

void KillThreadTimer(std::uintptr_t id) { kivsys_kill_timer(id); }

}  // namespace platform
