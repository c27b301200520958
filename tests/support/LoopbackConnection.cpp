#include "LoopbackConnection.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace testing_server {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
bool SocketsReady() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
void CloseSocket(Socket s) { closesocket(s); }
using AddressSize = int;
#else
using Socket = int;
bool SocketsReady() { return true; }
void CloseSocket(Socket s) { close(s); }
using AddressSize = socklen_t;
#endif

Socket Native(std::intptr_t s) { return static_cast<Socket>(s); }

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Waits until the socket has something to read (or the peer closed); false after seconds.
bool Readable(Socket s, int seconds) {
#ifdef _WIN32
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval limit{seconds, 0};
  return select(0, &readable, nullptr, nullptr, &limit) > 0;
#else
  pollfd p{s, POLLIN, 0};
  return poll(&p, 1, seconds * 1000) > 0;
#endif
}

}  // namespace

LoopbackConnection::LoopbackConnection(int port) {
  if (!SocketsReady()) return;
  Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(port);
  if (static_cast<std::intptr_t>(s) == kNone) return;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    CloseSocket(s);
    return;
  }
  socket_ = static_cast<std::intptr_t>(s);
}

LoopbackConnection::~LoopbackConnection() {
  if (Connected()) CloseSocket(Native(socket_));
}

std::string LoopbackConnection::Exchange(const std::string& text, int seconds) {
  if (!Connected()) return {};
  for (size_t sent = 0; sent < text.size();) {
    int n = static_cast<int>(send(Native(socket_), text.data() + sent, static_cast<int>(text.size() - sent), 0));
    if (n <= 0) return {};
    sent += static_cast<size_t>(n);
  }
  char buffer[65536];
  size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    if (!Readable(Native(socket_), seconds)) return {};
    int n = static_cast<int>(recv(Native(socket_), buffer, sizeof buffer, 0));
    if (n <= 0) return {};
    pending_.append(buffer, static_cast<size_t>(n));
  }
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line;
}

int UnusedLoopbackPort() {
  if (!SocketsReady()) return 0;
  Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(0);
  AddressSize size = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  CloseSocket(s);
  return port;
}

}  // namespace testing_server
