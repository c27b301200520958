/*
 * Keeps a transcript for each dialled connection, at its index in Dialled(), and aims arrivals and
 * hangups at the newest one that opens with the client's VER. That choice sees only what Gather
 * has collected so far.
 */
#include "tests/fuzz/support/NotificationServer.h"

#include "tests/fuzz/support/ClientLines.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/FuzzPlatform.h"

namespace fuzz {
namespace {

bool IsNotification(const std::string& written) { return written.starts_with("VER 0 MSNP8"); }

}  // namespace

void TNotificationServer::Send(std::string_view stream, std::uint8_t cutSeed,
                               const std::function<void()>& afterEach) {
  // A connection just dialled can be chosen only once its VER has been gathered.
  Settle();
  Gather();
  TArrivals arrivals(stream, cutSeed);
  for (std::string_view arrival; arrivals.Next(arrival);) {
    // Chosen anew each time, as the arrival before may have caused a redirect; with no
    // notification connection the arrival is dropped.
    if (int last = Last(); last >= 0) Deliver(static_cast<std::size_t>(last), arrival);
    Gather();
    if (afterEach) afterEach();
  }
}

void TNotificationServer::Hangup() {
  if (int last = Last(); last >= 0) fuzz::Hangup(static_cast<std::size_t>(last));
  Gather();
}

std::vector<std::string> TNotificationServer::Written() {
  Settle();
  Gather();
  std::vector<std::string> written;
  for (std::size_t peer = 0; peer < Written_.size(); ++peer) {
    if (!IsNotification(Written_[peer])) continue;
    RequireClientLines(Written_[peer], NotificationClient, Dialled()[peer].Blocking);
    written.push_back(Written_[peer]);
  }
  return written;
}

const std::vector<std::string>& TNotificationServer::Transcripts() {
  Settle();
  Gather();
  return Written_;
}

void TNotificationServer::Gather() {
  Written_.resize(Dialled().size());
  for (std::size_t peer = 0; peer < Written_.size(); ++peer) Written_[peer] += Take(peer);
}

int TNotificationServer::Last() const {
  // The test comes before the decrement, so index 0 is looked at and the wrapped value is never
  // used.
  for (std::size_t peer = Written_.size(); peer-- > 0;)
    if (IsNotification(Written_[peer])) return static_cast<int>(peer);
  return -1;
}

}  // namespace fuzz
