#include "filetransfer/PortMappings.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MainThread.h"
#include "platform/PortMapping.h"
#include "support/AddressRanges.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the bound of open requests is looked at.
constexpr int BoundCheckMs = 100;

std::string NoMapping(const std::string& why) { return "no port mapping: " + why; }

std::string Unreachable(const std::string& address, const std::string& routerNote) {
  return NoMapping("the router's external address " + address + " is not reachable from the internet (" +
                   routerNote + ")");
}

bool Reserved(const std::string& address) {
  std::optional<platform::IPv4Address> parsed = platform::ParseIPv4(address);
  return !parsed || !IsGloballyReachable(*parsed);
}

}  // namespace

// The thread that talks to the router, one job after the other.
class TPortMappings::Worker {
 public:
  explicit Worker(TPortMappings& owner) : Owner_(owner), Alive_(owner.Alive_), Thread_([this] { Run(); }) {}

  // Removes what is mapped, for ReleaseBoundMs at most, and ends the thread.
  ~Worker() {
    Push({Job::Finish, 0, 0, Clock::now() + std::chrono::milliseconds(ReleaseBoundMs)});
    Thread_.join();
  }

  void Map(std::uint32_t id, std::uint16_t port) { Push({Job::Map, id, port, {}}); }

  // A request not yet taken up is dropped; otherwise its mapping is removed once made.
  void Unmap(std::uint32_t id) {
    std::lock_guard lock(Mutex_);
    for (auto job = Jobs_.begin(); job != Jobs_.end(); ++job)
      if (job->Kind == Job::Map && job->Id == id) {
        Jobs_.erase(job);
        return;
      }
    Jobs_.push_back({Job::Unmap, id, 0, {}});
    Wake_.notify_one();
  }

  void Forget() { Push({Job::Forget, 0, 0, {}}); }

 private:
  struct Job {
    enum Kind { Map, Unmap, Forget, Finish } Kind;
    std::uint32_t Id;
    std::uint16_t Port;
    Clock::time_point Deadline;  // Finish: until when the router is asked to remove mappings
  };

  void Push(Job job) {
    std::lock_guard lock(Mutex_);
    Jobs_.push_back(job);
    Wake_.notify_one();
  }

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(Mutex_);
        Wake_.wait(lock, [this] { return !Jobs_.empty(); });
        job = Jobs_.front();
        Jobs_.pop_front();
      }
      switch (job.Kind) {
        case Job::Map: {
          TAnswer answer = MakeMapping(job.Id, job.Port);
          platform::PostToMainThread([owner = &Owner_, alive = Alive_, id = job.Id, answer] {
            if (!alive.expired()) owner->Answered(id, answer);
          });
          break;
        }
        case Job::Unmap:
          if (auto made = Made_.find(job.Id); made != Made_.end()) {
            Mapper().Unmap(made->second);
            Made_.erase(made);
          }
          break;
        case Job::Forget:
          if (Made_.empty()) Mapper_.reset();
          break;
        case Job::Finish:
          for (auto made = Made_.begin(); made != Made_.end() && Clock::now() < job.Deadline; made = Made_.erase(made))
            Mapper().Unmap(made->second);
          // The mapper goes on this thread, where it was made.
          Mapper_.reset();
          return;
      }
    }
  }

  platform::RouterPortMapper& Mapper() {
    if (!Mapper_) Mapper_ = std::make_unique<platform::RouterPortMapper>();
    return *Mapper_;
  }

  TAnswer MakeMapping(std::uint32_t id, std::uint16_t port) {
    TAnswer answer;
    platform::RouterInfo router = Mapper().FindRouter();
    if (router.Protocol == platform::RouterProtocol::None) {
      answer.Note = NoMapping(router.Note);
      return answer;
    }
    if (!router.ExternalAddress.empty() && Reserved(router.ExternalAddress)) {
      answer.Note = Unreachable(router.ExternalAddress, router.Note);
      return answer;
    }
    platform::RouterMapping mapping = Mapper().Map(port, port, Description, LeaseSeconds);
    if (!mapping.Mapped) {
      answer.Note = NoMapping(mapping.Note + " (" + router.Note + ")");
      return answer;
    }
    std::string external = router.ExternalAddress.empty() ? mapping.ExternalAddress : router.ExternalAddress;
    if (!external.empty() && Reserved(external)) {
      Mapper().Unmap(mapping);
      answer.Note = Unreachable(external, router.Note);
      return answer;
    }
    Made_[id] = mapping;
    answer.Mapped = true;
    answer.ExternalPort = mapping.ExternalPort;
    answer.ExternalAddress = external;
    answer.Note = "port mapping " + (external.empty() ? std::string("(external address not told)") : external) + ":" +
                  std::to_string(mapping.ExternalPort) + " -> port " + std::to_string(port) + ", " + router.Note;
    return answer;
  }

  TPortMappings& Owner_;
  const std::weak_ptr<int> Alive_;
  std::mutex Mutex_;
  std::condition_variable Wake_;
  std::deque<Job> Jobs_;
  // Only the thread touches these.
  std::unique_ptr<platform::RouterPortMapper> Mapper_;
  std::map<std::uint32_t, platform::RouterMapping> Made_;
  std::thread Thread_;  // last, so that it starts once everything above is set
};

TPortMappings::TPortMappings() {
  BoundCheck_.SetInterval(BoundCheckMs);
  BoundCheck_.OnTimer = [this] { EndOverdue(); };
}

TPortMappings::~TPortMappings() { ReleaseAll(); }

std::uint32_t TPortMappings::Request(std::uint16_t listeningPort, TDone done) {
  if (!Worker_) Worker_ = std::make_unique<Worker>(*this);
  std::uint32_t id = ++LastId_;
  Pending_[id] = {std::move(done), Clock::now() + std::chrono::milliseconds(AnswerBoundMs)};
  BoundCheck_.SetEnabled(true);
  Worker_->Map(id, listeningPort);
  return id;
}

void TPortMappings::Release(std::uint32_t id) {
  if (id == 0) return;
  Pending_.erase(id);
  if (Worker_) Worker_->Unmap(id);
}

void TPortMappings::ForgetRouter() {
  if (Worker_) Worker_->Forget();
}

void TPortMappings::ReleaseAll() {
  Pending_.clear();
  BoundCheck_.SetEnabled(false);
  Worker_.reset();
}

void TPortMappings::Answered(std::uint32_t id, const TAnswer& answer) {
  auto pending = Pending_.find(id);
  if (pending == Pending_.end()) return;
  TDone done = std::move(pending->second.Done);
  Pending_.erase(pending);
  done(answer);
}

void TPortMappings::EndOverdue() {
  std::vector<std::uint32_t> overdue;
  for (const auto& [id, pending] : Pending_)
    if (pending.Deadline <= Clock::now()) overdue.push_back(id);
  for (std::uint32_t id : overdue) {
    auto pending = Pending_.find(id);
    if (pending == Pending_.end()) continue;  // a done before it took it away
    TDone done = std::move(pending->second.Done);
    Release(id);
    done({false, 0, "",
          NoMapping("no answer from the router within " + std::to_string(AnswerBoundMs) + " ms (UPnP IGD, then NAT-PMP)")});
  }
  if (Pending_.empty()) BoundCheck_.SetEnabled(false);
}
