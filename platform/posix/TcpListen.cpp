// The calls through which other hosts reach us: listening on a TCP port and taking the clients
// that connect. Alone in their file so that a program can link its own in their place (the fuzz
// targets keep every connection inside the process).
#include "FdSockets.h"
#include "SocketErrors.h"
#include "kivsys.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform::net {
namespace {

void AcceptReady(void* context, int, int) { static_cast<SocketReadiness*>(context)->SocketReady(0); }

}  // namespace

int StartListening(std::uint16_t port, SocketReadiness& readiness, SocketHandle& handle) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return SocketErrorFromErrno(errno);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd, 4) != 0)
    return CloseAfterFailure(fd);
  kivsys_watch_fd(fd, KIVSYS_READ, &AcceptReady, &readiness);
  handle = static_cast<SocketHandle>(fd);
  return 0;
}

int AcceptClient(SocketHandle listener, SocketHandle& client) {
  int fd;
  do {
    fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    client = static_cast<SocketHandle>(fd);
    return 0;
  }
  client = kNoSocket;
  // A client that gave up before we took it is no error of ours.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return 0;
  return SocketErrorFromErrno(errno);
}

std::uint16_t LocalPort(SocketHandle handle) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(Fd(handle), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

}  // namespace platform::net
