/*
 * Exchanges lines over a blocking loopback socket, and separately holds a port that is bound but
 * not listening. Each class closes its own socket in its destructor, unless Release has handed it
 * on. When no connection was made, Exchange answers "" at once.
 */
#include "LoopbackConnection.h"

#include "LoopbackSockets.h"

namespace testing_server {

using namespace loopback;

LoopbackConnection::LoopbackConnection(int port) : socket_(Connect(port)) {}

LoopbackConnection::~LoopbackConnection() {
  if (Connected()) CloseSocket(Native(socket_));
}

std::string LoopbackConnection::Exchange(const std::string& text, int seconds) {
  if (!Connected() || !SendAll(socket_, text)) return {};
  char buffer[65536];
  size_t end;
  // The buffer is searched before the socket is read: "OK 1\nOK" returns "OK 1" and keeps "OK" for
  // the next call.
  while ((end = pending_.find('\n')) == std::string::npos) {
    if (!Readable(socket_, seconds * 1000)) return {};
    int n = static_cast<int>(recv(Native(socket_), buffer, sizeof buffer, 0));
    if (n <= 0) return {};
    pending_.append(buffer, static_cast<size_t>(n));
  }
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line;
}

RefusingLoopbackPort::RefusingLoopbackPort() {
  if (!SocketsReady()) return;
  Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (Stored(s) == kNone) return;
  // Port 0 lets the system choose; getsockname then tells which it chose.
  sockaddr_in address = Loopback(0);
  AddressSize size = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    CloseSocket(s);
    return;
  }
  socket_ = Stored(s);
  port_ = ntohs(address.sin_port);
}

RefusingLoopbackPort::~RefusingLoopbackPort() {
  if (socket_ != kNone) CloseSocket(Native(socket_));
}

std::intptr_t RefusingLoopbackPort::Release() {
  std::intptr_t s = socket_;
  // Forgetting the socket keeps the destructor from closing what the new owner holds.
  socket_ = kNone;
  return s;
}

}  // namespace testing_server
