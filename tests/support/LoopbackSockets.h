// The few socket calls the test peers' helpers need, the same on both systems: blocking TCP on
// 127.0.0.1.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace testing_server::loopback {

#ifdef _WIN32
using Socket = SOCKET;
using AddressSize = int;
constexpr int kSendFlags = 0;
inline bool SocketsReady() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
inline void CloseSocket(Socket s) { closesocket(s); }
#else
using Socket = int;
using AddressSize = socklen_t;
constexpr int kSendFlags = MSG_NOSIGNAL;
inline bool SocketsReady() { return true; }
inline void CloseSocket(Socket s) { close(s); }
#endif

constexpr std::intptr_t kNone = -1;
inline Socket Native(std::intptr_t s) { return static_cast<Socket>(s); }
inline std::intptr_t Stored(Socket s) { return static_cast<std::intptr_t>(s); }

inline sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A connection to 127.0.0.1 at port, or kNone.
inline std::intptr_t Connect(int port) {
  if (!SocketsReady()) return kNone;
  Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (Stored(s) == kNone) return kNone;
  sockaddr_in address = Loopback(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    CloseSocket(s);
    return kNone;
  }
  return Stored(s);
}

// The first of the sockets that has something to read (or has ended) within milliseconds; -1
// when none has.
inline int FirstReadable(std::initializer_list<std::intptr_t> sockets, int milliseconds) {
  fd_set readable;
  FD_ZERO(&readable);
  Socket highest = 0;
  for (std::intptr_t s : sockets) {
    FD_SET(Native(s), &readable);
    if (Native(s) > highest) highest = Native(s);
  }
  timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
  if (select(static_cast<int>(highest) + 1, &readable, nullptr, nullptr, &limit) <= 0) return -1;
  int index = 0;
  for (std::intptr_t s : sockets) {
    if (FD_ISSET(Native(s), &readable)) return index;
    ++index;
  }
  return -1;
}

inline bool Readable(std::intptr_t s, int milliseconds) { return FirstReadable({s}, milliseconds) == 0; }

// Sends all of bytes; false when the connection failed on the way.
inline bool SendAll(std::intptr_t s, std::string_view bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    int n = static_cast<int>(send(Native(s), bytes.data() + sent, static_cast<int>(bytes.size() - sent), kSendFlags));
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace testing_server::loopback
