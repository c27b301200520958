// The thread timers of ThreadTimer.h, in place of the system's: they fall due when the target
// lets time pass (TimePasses), never on their own, so that a run does not depend on how fast it
// goes and a wait of the code costs no time. The time that passes is counted, so that timers fall
// due in the order of their intervals.
#include <algorithm>
#include <map>

#include "platform/ThreadTimer.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/StandIns.h"

namespace fuzz {
namespace {

// As the system's: a shorter interval counts as this.
constexpr unsigned kShortestInterval = 10;

struct TTimer {
  platform::TimerProc Proc;
  void* Context;
  unsigned Interval;
  std::uint64_t Due;  // in milliseconds of the time passed
};

std::map<std::uintptr_t, TTimer> timers;
std::uintptr_t lastId = 0;
std::uint64_t passed = 0;  // milliseconds

}  // namespace

void TimePasses() {
  if (!timers.empty()) {
    passed = std::min_element(timers.begin(), timers.end(), [](const auto& a, const auto& b) {
               return a.second.Due < b.second.Due;
             })->second.Due;
    std::vector<std::uintptr_t> due;
    for (const auto& [id, timer] : timers)
      if (timer.Due == passed) due.push_back(id);
    // A procedure may stop any timer, its own included, or start new ones, which wait their time.
    for (std::uintptr_t id : due) {
      auto timer = timers.find(id);
      if (timer == timers.end()) continue;
      timer->second.Due = passed + timer->second.Interval;
      timer->second.Proc(timer->second.Context, id);
    }
  }
  Settle();
}

void standins::EndTimers() {
  Require(timers.empty(), "every timer is stopped once its owners are gone");
}

}  // namespace fuzz

namespace platform {

std::uintptr_t SetThreadTimer(unsigned interval, TimerProc proc, void* context) {
  interval = std::max(interval, fuzz::kShortestInterval);
  fuzz::timers[++fuzz::lastId] = {proc, context, interval, fuzz::passed + interval};
  return fuzz::lastId;
}

void KillThreadTimer(std::uintptr_t id) { fuzz::timers.erase(id); }

}  // namespace platform
