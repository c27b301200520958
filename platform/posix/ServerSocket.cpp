/*
 * Listens on a TCP port and serves a single client through a SocketConnection, with kivsys's loop
 * reporting when a connection is waiting. ServerSocket only forwards to a shared Impl, which can
 * outlive it while a callback is still running. Open starts the watch, AcceptPending attaches the
 * first client to the stream, and the stream's callbacks come back as the owner's events. After
 * Orphan has cleared the owner, no event is raised any more.
 */
#include "SocketConnectionImpl.h"
#include "SocketErrors.h"
#include "kivsys.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

class ServerSocket::Impl : public std::enable_shared_from_this<ServerSocket::Impl> {
 public:
  explicit Impl(ServerSocket& owner)
      : owner_(&owner), stream_(std::make_shared<SocketConnection::Impl>()), connection_(stream_) {}

  // Must run after construction, since weak_from_this yields nothing until the shared_ptr exists.
  // Weak pointers keep the stream's callbacks from holding their own Impl alive in a cycle.
  void Bind() {
    std::weak_ptr<Impl> weak = weak_from_this();
    stream_->readable = [weak] {
      if (auto self = weak.lock()) self->Raise(&ServerSocket::OnClientRead);
    };
    stream_->closedByPeer = [weak] {
      if (auto self = weak.lock()) self->EndClient();
    };
    stream_->failed = [weak](SocketErrorPhase phase, int code) {
      if (auto self = weak.lock()) self->ClientFailed(phase, code);
    };
  }

  // The owner is cleared first, so nothing done during the shutdown can call into a ServerSocket
  // that is being destroyed.
  void Orphan() {
    owner_ = nullptr;
    StopListening();
    stream_->Detach();
  }

  bool Open() {
    // An already listening socket is left as it is, and the refusal raises no error event.
    if (listenFd_ >= 0 || !owner_) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(errno);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(owner_->Port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd, 4) != 0) {
      // close may change errno, so the cause is saved first.
      int error = errno;
      ::close(fd);
      return Fail(error);
    }
    listenFd_ = fd;
    // Each Open allows one client again; the end of a client alone does not.
    accepted_ = false;
    kivsys_watch_fd(fd, KIVSYS_READ, &AcceptReady, this);
    if (owner_->OnListen) owner_->OnListen();
    return true;
  }

  void Close() {
    StopListening();
    EndClient();
  }

  bool Listening() const { return listenFd_ >= 0; }

  // Asks the system for the real port, which matters when Port is 0 and the system picks one. The
  // answer is 0 while not listening.
  std::uint16_t ListeningPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (listenFd_ < 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
      return 0;
    return ntohs(local.sin_port);
  }

  SocketConnection& Connection() { return connection_; }

 private:
  static void AcceptReady(void* context, int, int) {
    // Holds the Impl through the handlers, which may destroy the ServerSocket.
    auto self = static_cast<Impl*>(context)->shared_from_this();
    self->AcceptPending();
  }

  void AcceptPending() {
    // Takes all waiting connections until accept4 has no more. The condition is tested anew each
    // round because an OnAccept handler may have closed the listener.
    while (listenFd_ >= 0) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        // A client that gave up before we took it is no error of ours.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED)
          RaiseError(SocketPhaseAccept, SocketErrorFromErrno(errno));
        return;
      }
      if (accepted_) {
        ::close(fd);  // only the first client is the data connection
        continue;
      }
      accepted_ = true;
      // The stream is attached before the event, so the handler can use the connection at once.
      stream_->Attach(fd);
      Raise(&ServerSocket::OnAccept);
    }
  }

  void EndClient() {
    // Makes a repeated call harmless: the disconnect event comes once per attached client, even if
    // a handler already closed the connection.
    if (!stream_->Attached()) return;
    stream_->Detach();
    Raise(&ServerSocket::OnClientDisconnect);
  }

  // The error is told while the client is still attached; the disconnect event follows unless the
  // handler ended the client itself.
  void ClientFailed(SocketErrorPhase phase, int code) {
    RaiseError(phase, code);
    EndClient();
  }

  void StopListening() {
    if (listenFd_ < 0) return;
    // The watch goes before the descriptor is closed, as the system may give the same number to
    // another file at once.
    kivsys_unwatch_fd(listenFd_);
    ::close(listenFd_);
    listenFd_ = -1;
  }

  bool Fail(int error) {
    RaiseError(SocketPhaseGeneral, SocketErrorFromErrno(error));
    return false;
  }

  // Takes a pointer to the event member, so that owner and handler are checked in one place for
  // all connection events.
  void Raise(SocketEvent ServerSocket::*event) {
    if (owner_ && owner_->*event) (owner_->*event)(connection_);
  }

  void RaiseError(SocketErrorPhase phase, int code) {
    if (owner_ && owner_->OnClientError) owner_->OnClientError(connection_, phase, code);
  }

  ServerSocket* owner_;
  std::shared_ptr<SocketConnection::Impl> stream_;
  SocketConnection connection_;
  int listenFd_ = -1;
  bool accepted_ = false;
};

ServerSocket::ServerSocket() : impl_(std::make_shared<Impl>(*this)) { impl_->Bind(); }
ServerSocket::~ServerSocket() { impl_->Orphan(); }
bool ServerSocket::Open() { return impl_->Open(); }
void ServerSocket::Close() { impl_->Close(); }
bool ServerSocket::Listening() const { return impl_->Listening(); }
std::uint16_t ServerSocket::ListeningPort() const { return impl_->ListeningPort(); }
SocketConnection& ServerSocket::Socket() { return impl_->Connection(); }

}  // namespace platform
