#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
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

// A thread as the system shows it.
struct TThreadState {
  bool Asleep = false;     // waiting for something, not running or ready to
  std::string RanNs;       // how long it has run so far
  bool operator==(const TThreadState&) const = default;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

std::set<std::string> tasksBefore;  // running when the run began

// The threads running now that were not when the run began, by task id.
std::map<std::string, TThreadState> ThreadsStarted() {
  std::map<std::string, TThreadState> started;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::string id = task.path().filename();
    if (tasksBefore.count(id)) continue;
    // "id (name) state ...": the name may hold anything but the last ")".
    std::string stat = ReadFile(task.path() / "stat");
    std::size_t name = stat.rfind(')');
    std::string schedule = ReadFile(task.path() / "schedstat");
    started[id] = {name != std::string::npos && stat.compare(name, 3, ") S") == 0,
                   schedule.substr(0, schedule.find(' '))};
  }
  return started;
}

// Whether every thread that the code started has ended, waiting for them a second at most; the
// peers read meanwhile, so that a thread's writes do not wait for them.
bool ThreadsEnd() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!ThreadsStarted().empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    standins::ReadPeers();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// Until every thread that the code started has ended or has slept without running through two
// looks a quarter of a millisecond apart (a worker waiting for its next job), a second at most;
// the peers read meanwhile.
void ThreadsSettle() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::map<std::string, TThreadState> before;
  for (int quiet = 0; quiet < 2 && std::chrono::steady_clock::now() < deadline;) {
    std::map<std::string, TThreadState> now = ThreadsStarted();
    if (now.empty()) return;
    bool asleep = std::all_of(now.begin(), now.end(), [](const auto& thread) { return thread.second.Asleep; });
    quiet = asleep && now == before ? quiet + 1 : 0;
    before = std::move(now);
    standins::ReadPeers();
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
}

}  // namespace

void LetThreadsRun() {
  ThreadsSettle();
  Settle();
}

TPlatformRun::TPlatformRun() {
  tasksBefore.clear();
  for (const auto& [id, state] : ThreadsStarted()) tasksBefore.insert(id);
  Forget();
}

TPlatformRun::~TPlatformRun() {
  Settle();
  Forget();
  // A thread that has been joined may still be on its way out of the system for a moment.
  Require(ThreadsEnd(), "every thread the code started has ended once its owners are gone");
}

}  // namespace fuzz
