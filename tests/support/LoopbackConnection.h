// A blocking TCP connection to 127.0.0.1, for the line-based control ports of the test peers.
#pragma once

#include <cstdint>
#include <string>

namespace testing_server {

class LoopbackConnection {
 public:
  explicit LoopbackConnection(int port);
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  bool Connected() const { return socket_ != kNone; }
  // Sends text whole, then reads up to the first new line (waiting at most seconds for each
  // piece); returns that line without its new line, or "" on failure.
  std::string Exchange(const std::string& text, int seconds);

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t socket_ = kNone;
  std::string pending_;  // bytes read past the last answer's new line
};

// A loopback port that nobody listened on a moment ago: bound, read back, freed.
int UnusedLoopbackPort();

}  // namespace testing_server
