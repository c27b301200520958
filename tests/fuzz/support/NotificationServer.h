// The server's side of a notification connection in a fuzz target. The stream goes to the
// client arrival by arrival, each to the connection the client dialled last, so that after a
// redirect the rest of the stream reaches the new server; what the client writes is kept per
// connection.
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
  // The last connection's server hangs up.
  void Hangup();
  // What the client has written on each connection so far, each checked to be whole command
  // lines of the client's (ClientLines.h).
  const std::vector<std::string>& Written();

 private:
  void Gather();

  std::vector<std::string> Written_;
};

}  // namespace fuzz
