// Host-name lookups off the main thread, so that a slow resolver never holds up the loop. At
// unload the module waits for lookups still running (their code lives in it) and drops answers.
#include "platform/common/SocketSystem.h"

#include "platform/MainThread.h"
#include "platform/Socket.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::net {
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

void StartHostLookup(const std::string& host, LookupDone done) {
  runningLookups.Started();
  auto shared = std::make_shared<LookupDone>(std::move(done));
  try {
    std::thread([host, shared] {
      std::optional<IPv4Address> address = ResolveIPv4(host);
      runningLookups.Finished([shared, address] { (*shared)(address, address ? 0 : SocketErrorLookupFailed); });
    }).detach();
  } catch (...) {
    // No thread to be had: the lookup fails, still reported from the loop.
    runningLookups.Finished([shared] { (*shared)(std::nullopt, SocketErrorLookupFailed); });
  }
}

}  // namespace platform::net
