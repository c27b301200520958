// The connect of SocketSystem.h, in place of the system's: a socket pair instead of a TCP
// connection, whatever the address. The code's end goes through the real readiness watch, so
// the connect completes on the loop as a real one does; one that the faults refuse fails there.
#include <sys/socket.h>

#include <cerrno>

#include "kivsys.h"
#include "platform/Socket.h"
#include "platform/common/SocketSystem.h"
#include "platform/posix/FdSockets.h"
#include "platform/posix/SocketErrors.h"
#include "tests/fuzz/support/StandIns.h"

namespace platform::net {
namespace {

void Refused(void* context, int fd, int) {
  kivsys_unwatch_fd(fd);
  static_cast<SocketReadiness*>(context)->SocketReady(SocketErrorRefused);
}

}  // namespace

int StartConnect(const IPv4Address& address, std::uint16_t port, SocketReadiness& readiness,
                 SocketHandle& handle) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
    return SocketErrorFromErrno(errno);
  handle = static_cast<SocketHandle>(ends[0]);
  if (fuzz::standins::RefuseNextConnect()) {
    fuzz::standins::AddRefused(ends[0], ends[1]);
    kivsys_watch_fd(ends[0], KIVSYS_WRITE, &Refused, &readiness);
    return 0;
  }
  fuzz::standins::AddConnection({FormatIPv4(address), port, ends[1]}, ends[0], true);
  WatchConnect(ends[0], readiness);
  return 0;
}

}  // namespace platform::net
