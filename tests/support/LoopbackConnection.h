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

// A loopback port that refuses connections for as long as this lives: bound, never listened
// on, so no other program can take it in the meantime. A ScriptedProxy may take it over to
// start listening there.
class RefusingLoopbackPort {
 public:
  RefusingLoopbackPort();
  ~RefusingLoopbackPort();
  RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
  RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;

  int Port() const { return port_; }  // 0 when no port could be bound
  // The bound socket, handed over to its new owner; the port then refuses nothing here.
  std::intptr_t Release();

 private:
  std::intptr_t socket_ = -1;
  int port_ = 0;
};

}  // namespace testing_server
