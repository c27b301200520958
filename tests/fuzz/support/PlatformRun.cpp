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
  standins::ForgetFaults();
}

std::size_t RunningThreads() {
  std::error_code ignored;
  std::filesystem::directory_iterator tasks("/proc/self/task", ignored);
  return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

std::size_t threadsBefore = 0;  // running when the run began

// Whether every thread that the code started has ended, waiting for them a second at most; the
// peers read meanwhile, so that a thread's writes do not wait for them.
bool ThreadsEnd() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (RunningThreads() > threadsBefore) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    standins::ReadPeers();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

}  // namespace

void LetThreadsRun() {
  ThreadsEnd();
  Settle();
}

TPlatformRun::TPlatformRun() {
  threadsBefore = RunningThreads();
  Forget();
}

TPlatformRun::~TPlatformRun() {
  Settle();
  Forget();
  // A thread that has been joined may still be on its way out of the system for a moment.
  Require(ThreadsEnd(), "every thread the code started has ended once its owners are gone");
}

}  // namespace fuzz
