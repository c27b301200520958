// The one call through which the code reaches another host: a non-blocking TCP connect. Alone in
// its file so that a program can link its own in its place (the fuzz targets keep every connection
// inside the process).
#include "FdSockets.h"
#include "SocketErrors.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace platform::net {

int StartConnect(const IPv4Address& address, std::uint16_t port, SocketReadiness& readiness,
                 SocketHandle& handle) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return SocketErrorFromErrno(errno);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  std::memcpy(&peer.sin_addr, address.data(), 4);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS)
    return CloseAfterFailure(fd);
  WatchConnect(fd, readiness);
  handle = static_cast<SocketHandle>(fd);
  return 0;
}

}  // namespace platform::net
