#include "platform/common/SocketSystem.h"

#include "FdSockets.h"
#include "SocketErrors.h"
#include "kivsys.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::net {
namespace {

int Fd(SocketHandle handle) { return static_cast<int>(handle); }

void AcceptReady(void* context, int, int) { static_cast<SocketReadiness*>(context)->SocketReady(0); }

void ConnectReady(void* context, int fd, int) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  kivsys_unwatch_fd(fd);
  static_cast<SocketReadiness*>(context)->SocketReady(error ? SocketErrorFromErrno(error) : 0);
}

}  // namespace

int CloseAfterFailure(int fd) {
  int error = errno;
  ::close(fd);
  return SocketErrorFromErrno(error);
}

void WatchConnect(int fd, SocketReadiness& readiness) {
  kivsys_watch_fd(fd, KIVSYS_WRITE, &ConnectReady, &readiness);
}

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

void CloseSocket(SocketHandle handle) {
  kivsys_unwatch_fd(Fd(handle));
  ::close(Fd(handle));
}

std::size_t SendSome(SocketHandle handle, const char* data, std::size_t size, int& code) {
  ssize_t sent;
  do {
    sent = ::send(Fd(handle), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent > 0) return static_cast<std::size_t>(sent);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  code = SocketErrorFromErrno(sent < 0 ? errno : EPIPE);
  return 0;
}

bool WaitWritable(SocketHandle handle, int timeoutMs) {
  pollfd watched{Fd(handle), POLLOUT, 0};
  return ::poll(&watched, 1, timeoutMs) > 0;
}

std::size_t ReceiveSome(SocketHandle handle, char* buffer, std::size_t size) {
  ssize_t count;
  do {
    count = ::recv(Fd(handle), buffer, size, MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace platform::net
