// The thread timers of ThreadTimer.h, in place of the system's: they fall due when the target
// lets time pass (TimePasses), never on their own, so that a run does not depend on how fast it
// goes and a wait of the code costs no time.
#include <map>

#include "platform/ThreadTimer.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/StandIns.h"

namespace fuzz {
namespace {

struct TTimer {
  platform::TimerProc Proc;
  void* Context;
};

std::map<std::uintptr_t, TTimer> timers;
std::uintptr_t lastId = 0;

}  // namespace

void TimePasses() {
  std::vector<std::uintptr_t> due;
  for (const auto& [id, timer] : timers) due.push_back(id);
  // A procedure may stop any timer, its own included, or start new ones, which wait for the next time.
  for (std::uintptr_t id : due) {
    auto timer = timers.find(id);
    if (timer != timers.end()) timer->second.Proc(timer->second.Context, id);
  }
  Settle();
}

void standins::EndTimers() {
  Require(timers.empty(), "every timer is stopped once its owners are gone");
}

}  // namespace fuzz

namespace platform {

std::uintptr_t SetThreadTimer(unsigned, TimerProc proc, void* context) {
  fuzz::timers[++fuzz::lastId] = {proc, context};
  return fuzz::lastId;
}

void KillThreadTimer(std::uintptr_t id) { fuzz::timers.erase(id); }

}  // namespace platform
