// The router's port mappings for the transfers that listen: one per transfer, asked for when it
// starts listening and removed when it ends. A worker thread of its own talks to the router
// (platform/PortMapping.h), so the main thread never waits for it but in ReleaseAll, and there
// for a bounded time; the router it found, or that none answered, is remembered until
// ForgetRouter, so that only the first request of a session waits for a discovery.
//
// Main thread only. The worker starts with the first request and ends in ReleaseAll.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/SimpleTimer.h"

class TPortMappings {
 public:
  // What a transfer learns: the external port (and, where the router tells it, the address) to
  // announce when there is a mapping, and one line for the log either way, naming what was
  // tried and what came back.
  struct TAnswer {
    bool Mapped = false;
    std::uint16_t ExternalPort = 0;
    std::string ExternalAddress;
    std::string Note;
  };
  using TDone = std::function<void(const TAnswer& answer)>;

  // No transfer waits longer than this for its answer: a discovery on a network without a router
  // that answers takes about two seconds.
  static constexpr int AnswerBoundMs = 2500;
  // How long ReleaseAll waits for the router to remove what is left.
  static constexpr int ReleaseBoundMs = 2000;
  static constexpr std::uint32_t LeaseSeconds = 3 * 60 * 60;
  static constexpr const char* Description = "MSNP8 file transfer";

  TPortMappings();
  // ReleaseAll.
  ~TPortMappings();
  TPortMappings(const TPortMappings&) = delete;
  TPortMappings& operator=(const TPortMappings&) = delete;

  // Asks for an external port forwarded to listeningPort. done runs later on the main thread,
  // exactly once and at most AnswerBoundMs from now (without a mapping when the router has not
  // answered by then; a mapping made later is removed again), unless Release comes first. The
  // answer's id, never 0.
  std::uint32_t Request(std::uint16_t listeningPort, TDone done);
  // The request's mapping goes: removed by the worker if it was made, never made if it was not
  // yet. Its done does not run any more. 0 or an id already released: nothing.
  void Release(std::uint32_t id);
  // The next request looks for the router again (once the mappings still held are gone).
  void ForgetRouter();
  // Every mapping is removed, the router waited for at most ReleaseBoundMs in all (what it does
  // not remove by then is left to its lease; a call to the router already under way is waited
  // for); requests still open are dropped without their done; the worker ends.
  void ReleaseAll();

 private:
  class Worker;

  struct TPending {
    TDone Done;
    std::chrono::steady_clock::time_point Deadline;
  };

  void Answered(std::uint32_t id, const TAnswer& answer);
  // Ends the requests past their bound without a mapping.
  void EndOverdue();

  std::unique_ptr<Worker> Worker_;
  std::map<std::uint32_t, TPending> Pending_;
  TSimpleTimer BoundCheck_;  // runs while requests are open
  std::uint32_t LastId_ = 0;
  // Answers posted by the worker find out through this whether the object still exists.
  std::shared_ptr<int> Alive_ = std::make_shared<int>(0);
};
