// The connect of SocketSystem.h, in place of the system's: a socket pair instead of a TCP
// connection, whatever the address. The code's end goes through the real readiness watch, so
// the connect completes on the loop as a real one does.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kivsys.h"
#include "platform/common/SocketSystem.h"
#include "platform/posix/FdSockets.h"
#include "platform/posix/SocketErrors.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/StandIns.h"

namespace fuzz {
namespace {

// The end the code under test got, told apart by its inode from a later socket given the same
// number.
struct TClientEnd {
  int Fd = -1;
  ino_t Inode = 0;

  bool StillOpen() const {
    struct stat status {};
    return ::fstat(Fd, &status) == 0 && status.st_ino == Inode;
  }
};

std::vector<TDialled> dialled;
std::vector<TClientEnd> clients;  // beside dialled

}  // namespace

const std::vector<TDialled>& Dialled() { return dialled; }

void Settle() {
  while (kivsys_run_once(0) > 0) {
  }
}

bool Deliver(std::size_t peer, std::string_view bytes) {
  Require(peer < dialled.size(), "a delivery goes to a peer that was dialled");
  while (!bytes.empty()) {
    ssize_t sent = ::send(dialled[peer].Peer, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
    // A full pair is emptied by the code's reads; one that stays full is not being read.
    if (kivsys_run_once(0) == 0 && sent <= 0) return false;
    Settle();
  }
  return true;
}

std::string Take(std::size_t peer) {
  Require(peer < dialled.size(), "a peer that was dialled is read");
  std::string taken;
  char buffer[65536];
  for (;;) {
    ssize_t count = ::recv(dialled[peer].Peer, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count <= 0) return taken;
    taken.append(buffer, static_cast<std::size_t>(count));
  }
}

void Hangup(std::size_t peer) {
  Require(peer < dialled.size(), "a peer that was dialled hangs up");
  ::shutdown(dialled[peer].Peer, SHUT_WR);
  Settle();
}

void standins::EndConnects() {
  for (const TClientEnd& client : clients)
    Require(!client.StillOpen(), "every connection is closed once its owners are gone");
  for (const TDialled& connect : dialled) ::close(connect.Peer);
  clients.clear();
  dialled.clear();
}

}  // namespace fuzz

namespace platform::net {

int StartConnect(const IPv4Address& address, std::uint16_t port, SocketReadiness& readiness,
                 SocketHandle& handle) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
    return SocketErrorFromErrno(errno);
  struct stat status {};
  ::fstat(ends[0], &status);
  fuzz::dialled.push_back({FormatIPv4(address), port, ends[1]});
  fuzz::clients.push_back({ends[0], status.st_ino});
  WatchConnect(ends[0], readiness);
  handle = static_cast<SocketHandle>(ends[0]);
  return 0;
}

}  // namespace platform::net
