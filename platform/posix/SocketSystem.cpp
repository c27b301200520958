/*
 * Implements socket operations on opaque handles with POSIX calls and the message loop.
 * WatchConnect waits for write readiness, which marks the end of a connect, and ConnectReady then
 * reports the outcome. Sending and receiving do not block; WaitWritable may.
 */
#include "platform/common/SocketSystem.h"

#include "FdSockets.h"
#include "SocketErrors.h"
#include "kivsys.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::net {
namespace {

void ConnectReady(void* context, int fd, int) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  // Removed before the report, so that a watch set up during SocketReady survives.
  kivsys_unwatch_fd(fd);
  static_cast<SocketReadiness*>(context)->SocketReady(error ? SocketErrorFromErrno(error) : 0);
}

}  // namespace

int CloseAfterFailure(int fd) {
  // Saved first, because close may overwrite errno.
  int error = errno;
  ::close(fd);
  return SocketErrorFromErrno(error);
}

void WatchConnect(int fd, SocketReadiness& readiness) {
  kivsys_watch_fd(fd, KIVSYS_WRITE, &ConnectReady, &readiness);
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
  // A full socket buffer gives 0 and leaves code untouched, while a failure gives 0 and sets it,
  // so callers must initialise code.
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
