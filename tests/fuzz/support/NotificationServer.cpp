#include "tests/fuzz/support/NotificationServer.h"

#include "tests/fuzz/support/ClientLines.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/FuzzPlatform.h"

namespace fuzz {

void TNotificationServer::Send(std::string_view stream, std::uint8_t cutSeed,
                               const std::function<void()>& afterEach) {
  Settle();
  TArrivals arrivals(stream, cutSeed);
  for (std::string_view arrival; arrivals.Next(arrival);) {
    if (!Dialled().empty()) Deliver(Dialled().size() - 1, arrival);
    Gather();
    if (afterEach) afterEach();
  }
}

void TNotificationServer::Hangup() {
  if (!Dialled().empty()) fuzz::Hangup(Dialled().size() - 1);
  Gather();
}

const std::vector<std::string>& TNotificationServer::Written() {
  Settle();
  Gather();
  for (const std::string& written : Written_) RequireClientLines(written);
  return Written_;
}

void TNotificationServer::Gather() {
  Written_.resize(Dialled().size());
  for (std::size_t peer = 0; peer < Written_.size(); ++peer) Written_[peer] += Take(peer);
}

}  // namespace fuzz
