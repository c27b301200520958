#include "LookupThreads.h"

#include "platform/MainThread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
namespace {

class RunningLookups {
 public:
  void Started() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  // Hands the answer to the main thread unless the module is going away.
  void Finished(std::function<void()> deliver) {
    std::lock_guard lock(mutex_);
    if (!unloading_) PostToMainThread(std::move(deliver));
    --running_;
    idle_.notify_all();
  }
  ~RunningLookups() {
    std::unique_lock lock(mutex_);
    unloading_ = true;
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
  bool unloading_ = false;
};

RunningLookups runningLookups;

}  // namespace

void StartLookup(const std::string& host, std::function<void(std::optional<IPv4Address>)> done) {
  runningLookups.Started();
  auto shared = std::make_shared<std::function<void(std::optional<IPv4Address>)>>(std::move(done));
  try {
    std::thread([host, shared] {
      std::optional<IPv4Address> address = ResolveIPv4(host);
      runningLookups.Finished([shared, address] { (*shared)(address); });
    }).detach();
  } catch (...) {
    // No thread to be had: the lookup fails, still reported from the loop.
    runningLookups.Finished([shared] { (*shared)(std::nullopt); });
  }
}

}  // namespace platform
