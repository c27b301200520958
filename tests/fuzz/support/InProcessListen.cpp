// The listening and accepting of SocketSystem.h, in place of the system's: nothing listens on
// the network. A listener is a socket pair whose one end the code watches; a peer dialling in
// (DialIn) rings it with a byte, and the accept hands the code one end of a new pair. A port is
// in use while a listener of the code is open on it, or when the target holds it for another
// program.
#include <sys/socket.h>

#include <cerrno>
#include <deque>
#include <set>

#include "kivsys.h"
#include "platform/Socket.h"
#include "platform/common/SocketSystem.h"
#include "platform/posix/SocketErrors.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/StandIns.h"

namespace fuzz {
namespace {

// Where the system would choose a port for a listener that names none.
constexpr std::uint16_t FirstEphemeralPort = 49152;

struct TListener {
  std::uint16_t Port = 0;
  standins::TCodeEnd Code;  // readable while clients wait
  int Bell = -1;            // ours: a byte written here makes the code's end readable
  std::deque<int> Waiting;  // the code's ends of the connections not yet accepted
};

std::vector<TListener> listeners;
std::set<std::uint16_t> held;

TListener* OpenOn(std::uint16_t port) {
  for (TListener& listener : listeners)
    if (listener.Port == port && listener.Code.StillOpen()) return &listener;
  return nullptr;
}

TListener* OpenWith(platform::net::SocketHandle handle) {
  for (TListener& listener : listeners)
    if (listener.Code.Fd == static_cast<int>(handle) && listener.Code.StillOpen()) return &listener;
  return nullptr;
}

bool InUse(std::uint16_t port) { return held.count(port) || OpenOn(port); }

void ClientsWait(void* context, int, int) {
  static_cast<platform::net::SocketReadiness*>(context)->SocketReady(0);
}

}  // namespace

std::vector<TListening> Listeners() {
  std::vector<TListening> listening;
  for (const TListener& listener : listeners) listening.push_back({listener.Port, listener.Code.StillOpen()});
  return listening;
}

void HoldPorts(std::uint16_t first, std::size_t count) {
  for (std::size_t at = first; at < std::size_t{first} + count && at <= 65535; ++at)
    held.insert(static_cast<std::uint16_t>(at));
}

int DialIn(std::uint16_t port) {
  TListener* listener = OpenOn(port);
  if (!listener) return -1;
  int ends[2];
  Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) == 0,
          "a connection can be made");
  listener->Waiting.push_back(ends[0]);
  char bell = 0;
  ::send(listener->Bell, &bell, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  std::size_t index = standins::AddConnection({"", port, ends[1], true}, ends[0], false);
  Settle();
  return static_cast<int>(index);
}

void standins::EndListeners() {
  for (const TListener& listener : listeners) {
    Require(!listener.Code.StillOpen(), "every listening socket is closed once its owners are gone");
    ::close(listener.Bell);
  }
  listeners.clear();
  held.clear();
}

}  // namespace fuzz

namespace platform::net {

int StartListening(std::uint16_t port, SocketReadiness& readiness, SocketHandle& handle) {
  if (port == 0) {
    port = fuzz::FirstEphemeralPort;
    while (fuzz::InUse(port) && port < 65535) ++port;
  }
  if (fuzz::InUse(port)) return SocketErrorAddressInUse;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
    return SocketErrorFromErrno(errno);
  fuzz::listeners.push_back({port, fuzz::standins::TCodeEnd::Of(ends[0]), ends[1], {}});
  kivsys_watch_fd(ends[0], KIVSYS_READ, &fuzz::ClientsWait, &readiness);
  handle = static_cast<SocketHandle>(ends[0]);
  return 0;
}

int AcceptClient(SocketHandle listenerHandle, SocketHandle& client) {
  client = kNoSocket;
  fuzz::TListener* listener = fuzz::OpenWith(listenerHandle);
  if (!listener) return SocketErrorFromErrno(EBADF);
  char bell;
  ::recv(listener->Code.Fd, &bell, 1, MSG_DONTWAIT);
  if (listener->Waiting.empty()) return 0;
  client = static_cast<SocketHandle>(listener->Waiting.front());
  listener->Waiting.pop_front();
  fuzz::standins::HandOver(static_cast<int>(client));
  return 0;
}

std::uint16_t LocalPort(SocketHandle handle) {
  fuzz::TListener* listener = fuzz::OpenWith(handle);
  return listener ? listener->Port : 0;
}

}  // namespace platform::net
