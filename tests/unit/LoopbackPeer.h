// Test peers on real loopback sockets: a listener whose accepted connection is driven by a script
// on its own thread, and a loop runner bounded in time. Plain blocking sockets on both systems;
// the loop is kivsys on POSIX and the thread's message loop on Windows.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include "kivsys.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace testing_support {

#ifdef _WIN32
using PeerSocket = SOCKET;
constexpr int kSendFlags = 0;
inline void CloseSocket(PeerSocket socket) { ::closesocket(socket); }
// The peers' sockets may come before any of the plug-in's, which starts Windows Sockets itself.
inline const bool winsockStarted = [] {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

// Waits up to ms for a message, then dispatches every message that is there.
inline void RunLoopOnce(int ms) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(ms), QS_ALLINPUT);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Wine reports a connection reset by the peer as an orderly close (FD_CLOSE without an error, and
// no error from the socket afterwards), which Windows does not.
inline bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#else
using PeerSocket = int;
constexpr int kSendFlags = MSG_NOSIGNAL;
inline void CloseSocket(PeerSocket socket) { ::close(socket); }
inline void RunLoopOnce(int ms) { kivsys_run_once(ms); }
inline bool RunningUnderWine() { return false; }
#endif

// True when socket has something to read (or has ended) within timeoutMs.
inline bool WaitReadable(PeerSocket socket, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return ::select(static_cast<int>(socket) + 1, &readable, nullptr, nullptr, &limit) > 0;
}

template <typename Option>
void SetOption(PeerSocket socket, int level, int name, const Option& value) {
  ::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

inline sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(port);
  return local;
}

// Runs the shared loop until done() holds or the time is up; answers done().
inline bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    RunLoopOnce(10);
  }
  return true;
}

inline void RunLoopFor(int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) RunLoopOnce(5);
}

// A blocking loopback connection with time-limited reads, for the peer's side.
class PeerStream {
 public:
  explicit PeerStream(PeerSocket fd) : fd_(fd) { SetOption(fd_, IPPROTO_TCP, TCP_NODELAY, 1); }
  ~PeerStream() { if (open_) CloseSocket(fd_); }
  PeerStream(const PeerStream&) = delete;

  PeerSocket Fd() const { return fd_; }

  // Exactly count bytes, or fewer if the connection ends or the time runs out.
  std::string Read(std::size_t count, int timeoutMs = 5000) {
    std::string got;
    while (got.size() < count && WaitReadable(timeoutMs)) {
      char buffer[65536];
      auto n = ::recv(fd_, buffer, static_cast<int>(std::min(sizeof buffer, count - got.size())), 0);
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
      auto n = ::send(fd_, bytes.data() + at, static_cast<int>(bytes.size() - at), kSendFlags);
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
    linger hard{};
    hard.l_onoff = 1;
    SetOption(fd_, SOL_SOCKET, SO_LINGER, hard);
    Close();
  }
  void Close() {
    CloseSocket(fd_);
    open_ = false;
  }

 private:
  bool WaitReadable(int timeoutMs) { return testing_support::WaitReadable(fd_, timeoutMs); }
  PeerSocket fd_;
  bool open_ = true;
};

// Listens on 127.0.0.1 at a port of the system's choice; Run serves one connection with script.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) SetOption(fd_, SOL_SOCKET, SO_RCVBUF, receiveBuffer);
    sockaddr_in local = Loopback(0);
    socklen_t length = sizeof local;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(local.sin_port);
  }
  ~ScriptedPeer() {
    Join();
    CloseSocket(fd_);
  }

  std::uint16_t Port() const { return port_; }

  void Run(std::function<void(PeerStream&)> script, int acceptTimeoutMs = 5000) {
    thread_ = std::thread([this, script = std::move(script), acceptTimeoutMs] {
      if (!WaitReadable(fd_, acceptTimeoutMs)) return;
      PeerStream stream(::accept(fd_, nullptr, nullptr));
      script(stream);
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  PeerSocket fd_;
  std::uint16_t port_;
  std::thread thread_;
};

// Connects to 127.0.0.1 at port on its own thread and runs a script over the connection.
class ConnectingPeer {
 public:
  ~ConnectingPeer() { Join(); }

  void Run(std::uint16_t port, std::function<void(PeerStream&)> script) {
    thread_ = std::thread([port, script = std::move(script)] {
      PeerSocket fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in peer = Loopback(port);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        CloseSocket(fd);
        return;
      }
      PeerStream stream(fd);
      script(stream);
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// A port on which nothing listens (bound, then released).
inline std::uint16_t UnusedPort() {
  PeerSocket fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local = Loopback(0);
  socklen_t length = sizeof local;
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  CloseSocket(fd);
  return ntohs(local.sin_port);
}

}  // namespace testing_support
