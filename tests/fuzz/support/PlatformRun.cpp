#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/StandIns.h"

namespace fuzz {
namespace {

void Forget() {
  standins::EndConnects();
  standins::EndListeners();
  standins::EndTimers();
  standins::ForgetHttpsAnswers();
  standins::ForgetOpened();
}

std::size_t RunningThreads() {
  std::error_code ignored;
  std::filesystem::directory_iterator tasks("/proc/self/task", ignored);
  return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

}  // namespace

TPlatformRun::TPlatformRun() : Threads_(RunningThreads()) { Forget(); }

TPlatformRun::~TPlatformRun() {
  Settle();
  Forget();
  // A thread that has been joined may still be on its way out of the system for a moment.
  for (int look = 0; look < 1000 && RunningThreads() > Threads_; ++look)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Require(RunningThreads() <= Threads_, "every thread the code started has ended once its owners are gone");
}

}  // namespace fuzz
