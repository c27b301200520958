// Test peers on real loopback sockets: a listener whose accepted connection is driven by a script
// on its own thread, and a loop runner bounded in time.
#pragma once

#include "kivsys.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace testing_support {

// Runs the shared loop until done() holds or the time is up; answers done().
inline bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    kivsys_run_once(10);
  }
  return true;
}

inline void RunLoopFor(int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) kivsys_run_once(5);
}

// A blocking loopback connection with time-limited reads, for the peer's side.
class PeerStream {
 public:
  explicit PeerStream(int fd) : fd_(fd) {
    int yes = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  }
  ~PeerStream() { if (fd_ >= 0) ::close(fd_); }
  PeerStream(const PeerStream&) = delete;

  // Exactly count bytes, or fewer if the connection ends or the time runs out.
  std::string Read(std::size_t count, int timeoutMs = 5000) {
    std::string got;
    while (got.size() < count && WaitReadable(timeoutMs)) {
      char buffer[65536];
      ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Bytes up to and including end.
  std::string ReadThrough(const std::string& end, int timeoutMs = 5000) {
    std::string got;
    while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
      std::string one = Read(1, timeoutMs);
      if (one.empty()) break;
      got += one;
    }
    return got;
  }
  // Everything until the other side closes (or the time runs out).
  std::string ReadToEnd(int timeoutMs = 5000) { return Read(SIZE_MAX, timeoutMs); }
  // True when the other side closes within the time without sending anything more.
  bool SeesEnd(int timeoutMs = 5000) { return WaitReadable(timeoutMs) && Read(1, 0).empty(); }

  void Write(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  // One byte per segment, so that the reader gets the bytes in separate arrivals.
  void WriteByteByByte(const std::string& bytes) {
    for (char c : bytes) {
      Write(std::string(1, c));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  }
  // Ends with a reset instead of an orderly close.
  void Reset() {
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd_);
    fd_ = -1;
  }
  void Close() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  bool WaitReadable(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
  }
  int fd_;
};

// Listens on 127.0.0.1 at a port of the system's choice; Run serves one connection with script.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(local.sin_port);
  }
  ~ScriptedPeer() {
    Join();
    ::close(fd_);
  }

  std::uint16_t Port() const { return port_; }

  void Run(std::function<void(PeerStream&)> script, int acceptTimeoutMs = 5000) {
    thread_ = std::thread([this, script = std::move(script), acceptTimeoutMs] {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, acceptTimeoutMs) <= 0) return;
      PeerStream stream(::accept(fd_, nullptr, nullptr));
      script(stream);
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  int fd_;
  std::uint16_t port_;
  std::thread thread_;
};

// A port on which nothing listens (bound, then released).
inline std::uint16_t UnusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  ::close(fd);
  return ntohs(local.sin_port);
}

}  // namespace testing_support
