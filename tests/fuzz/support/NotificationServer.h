// The server's side of the notification connections in a fuzz target. The stream goes to the
// client arrival by arrival, each to the notification connection the client dialled last, so that
// after a redirect the rest of the stream reaches the new server; connections of other kinds
// (switchboards, file transfers: the client's first line tells them apart) are left to the target.
// What the client writes is kept per connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

class TNotificationServer {
 public:
  // afterEach runs once the loop has settled after every arrival.
  void Send(std::string_view stream, std::uint8_t cutSeed, const std::function<void()>& afterEach = {});
  // The last notification connection's server hangs up.
  void Hangup();
  // What the client has written on each notification connection so far, each checked to be
  // whole command lines of the client's (ClientLines.h).
  std::vector<std::string> Written();
  // What the client has written on every connection so far, in the order of Dialled(), the loop
  // settled first; unchecked.
  const std::vector<std::string>& Transcripts();

 private:
  void Gather();
  // The last connection that began with the client's VER, or -1.
  int Last() const;

  std::vector<std::string> Written_;  // on every connection, in the order dialled
};

}  // namespace fuzz
