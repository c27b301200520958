// The connections of a run, between the code under test and the peers that the target plays:
// made by the code's connects (InProcessConnect.cpp) or by peers dialling in to its listeners
// (InProcessListen.cpp), each a socket pair whose one end the code holds.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "kivsys.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/StandIns.h"

namespace fuzz {
namespace {

struct TCodeSide {
  standins::TCodeEnd End;
  bool CodeHasIt = false;
};

struct TRefused {
  standins::TCodeEnd Code;
  int Peer = -1;
};

std::vector<TDialled> dialled;
std::vector<TCodeSide> codeSides;  // beside dialled
std::vector<std::string> inboxes;  // beside dialled: read from the peer's end, not yet taken
std::vector<TRefused> refused;

// The few KiB that the system holds at least, whatever the socket asks for.
constexpr int kSmallSendBuffer = 1;

void Read(std::size_t peer) {
  char buffer[65536];
  for (;;) {
    ssize_t count = ::recv(dialled[peer].Peer, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count <= 0) return;
    inboxes[peer].append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace

standins::TCodeEnd standins::TCodeEnd::Of(int fd) {
  struct stat status {};
  ::fstat(fd, &status);
  return {fd, status.st_ino};
}

bool standins::TCodeEnd::StillOpen() const {
  struct stat status {};
  return ::fstat(Fd, &status) == 0 && status.st_ino == Inode;
}

std::size_t standins::AddConnection(TDialled connection, int codeEnd, bool codeHasIt) {
  connection.Blocking = SmallSendBuffers();
  if (connection.Blocking) ::setsockopt(codeEnd, SOL_SOCKET, SO_SNDBUF, &kSmallSendBuffer, sizeof kSmallSendBuffer);
  dialled.push_back(std::move(connection));
  codeSides.push_back({TCodeEnd::Of(codeEnd), codeHasIt});
  inboxes.emplace_back();
  return dialled.size() - 1;
}

void standins::AddRefused(int codeEnd, int peerEnd) { refused.push_back({TCodeEnd::Of(codeEnd), peerEnd}); }

void standins::ReadPeers() {
  for (std::size_t peer = 0; peer < dialled.size(); ++peer) Read(peer);
}

void standins::HandOver(int codeEnd) {
  for (TCodeSide& side : codeSides)
    if (!side.CodeHasIt && side.End.Fd == codeEnd) side.CodeHasIt = true;
}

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
  // What waits in the code's queue goes out as the peer makes room.
  Read(peer);
  for (std::size_t had = 0; had != inboxes[peer].size(); Read(peer)) {
    had = inboxes[peer].size();
    Settle();
  }
  return std::exchange(inboxes[peer], {});
}

void Hangup(std::size_t peer) {
  Require(peer < dialled.size(), "a peer that was dialled hangs up");
  if (!standins::HangupsReset()) {
    ::shutdown(dialled[peer].Peer, SHUT_WR);
  } else if (codeSides[peer].End.StillOpen()) {
    // A socket closed with bytes unread resets its pair. What the code wrote is read first, for
    // Take; then a byte of the code's is left unread, and the peer's end goes, its number kept by
    // /dev/null so that no later socket takes it.
    Read(peer);
    ::send(codeSides[peer].End.Fd, "", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, dialled[peer].Peer);
    ::close(null);
  }
  Settle();
}

void standins::EndConnects() {
  for (const TCodeSide& side : codeSides) {
    if (side.CodeHasIt)
      Require(!side.End.StillOpen(), "every connection is closed once its owners are gone");
    else if (side.End.StillOpen())
      ::close(side.End.Fd);  // never taken from its listener: still ours
  }
  for (const TDialled& connection : dialled) ::close(connection.Peer);
  for (const TRefused& connect : refused) {
    Require(!connect.Code.StillOpen(), "every connection is closed once its owners are gone");
    ::close(connect.Peer);
  }
  codeSides.clear();
  dialled.clear();
  inboxes.clear();
  refused.clear();
}

}  // namespace fuzz
