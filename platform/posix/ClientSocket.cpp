/*
 * Runs a client connection over POSIX sockets, from name to standing stream, on the main thread's
 * loop. Open parses or looks up the name, Connect starts a non-blocking connect and watches its
 * descriptor, and ConnectDone reads the result and passes the descriptor to the stream. connectFd_
 * is owned here only while the connect is under way; afterwards the stream has it. attempt_
 * changes whenever an attempt starts, fails or ends, so late answers and returning handlers can
 * tell whether they still count.
 */
#include "LookupThreads.h"
#include "SocketConnectionImpl.h"
#include "SocketErrors.h"
#include "kivsys.h"
#include "platform/MainThread.h"
#include "platform/Resolver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

class ClientSocket::Impl : public std::enable_shared_from_this<ClientSocket::Impl> {
 public:
  enum class State { Idle, Resolving, Connecting, Connected };

  explicit Impl(ClientSocket& owner)
      : owner_(&owner), stream_(std::make_shared<SocketConnection::Impl>()), connection_(stream_) {}

  // Binds the stream's notifications; needs the shared owner of this object to exist.
  void Bind() {
    // The stream belongs to this object, so its callbacks refer back weakly; strong references
    // would keep both alive for good.
    std::weak_ptr<Impl> weak = weak_from_this();
    stream_->readable = [weak] {
      if (auto self = weak.lock()) self->Raise(&ClientSocket::OnRead);
    };
    stream_->closedByPeer = [weak] {
      if (auto self = weak.lock()) self->EndConnection();
    };
    stream_->failed = [weak](SocketErrorPhase phase, int code) {
      if (auto self = weak.lock()) self->ConnectionFailed(phase, code);
    };
  }

  // ~ClientSocket: no event may reach the owner from here on.
  void Orphan() {
    owner_ = nullptr;
    Abandon();
    stream_->Detach();
    state_ = State::Idle;
  }

  bool Open() {
    if (state_ != State::Idle || !owner_) return false;
    const std::string& name = owner_->Host.empty() ? owner_->Address : owner_->Host;
    // Kept for Connect, which may run long after this call, once a lookup has answered.
    port_ = owner_->Port;
    if (name.empty()) return Fail(SocketPhaseLookup, SocketErrorNoAddress);
    unsigned attempt = ++attempt_;
    if (auto address = ParseIPv4(name)) return Connect(*address, attempt);
    // Only Host may hold a name. An Address such as "myhost" fails here as a lookup error, with no
    // lookup made.
    if (owner_->Host.empty()) return Fail(SocketPhaseLookup, SocketErrorLookupFailed);
    state_ = State::Resolving;
    // A lookup may outlive this object, so its answer locks a weak reference first and is dropped
    // when nothing is left to lock.
    std::weak_ptr<Impl> weak = weak_from_this();
    StartLookup(name, [weak, attempt](std::optional<IPv4Address> address) {
      if (auto self = weak.lock()) self->LookupDone(attempt, address);
    });
    return true;
  }

  void Close() {
    if (state_ == State::Connected) {
      EndConnection();
    } else {
      Abandon();
      state_ = State::Idle;
    }
  }

  bool Active() const { return state_ != State::Idle; }
  SocketConnection& Connection() { return connection_; }

  // Stream notifications of a standing connection.
  void EndConnection() {
    if (state_ != State::Connected) return;
    stream_->Detach();
    state_ = State::Idle;
    ++attempt_;
    Raise(&ClientSocket::OnDisconnect);
  }

  void ConnectionFailed(SocketErrorPhase phase, int code) {
    // Shows whether the handler ended the connection itself: Close inside it raises OnDisconnect
    // and moves attempt_, so EndConnection must not run again for the old failure.
    unsigned attempt = attempt_;
    RaiseError(phase, code);
    if (attempt == attempt_) EndConnection();  // the handler did not close it itself
  }

 private:
  void LookupDone(unsigned attempt, std::optional<IPv4Address> address) {
    // Drops an answer meant for an attempt that was closed, or closed and replaced, while the
    // lookup ran.
    if (attempt != attempt_ || state_ != State::Resolving) return;
    if (!address) {
      Fail(SocketPhaseLookup, SocketErrorLookupFailed);
      return;
    }
    Connect(*address, attempt);
  }

  bool Connect(const IPv4Address& address, unsigned attempt) {
    state_ = State::Connecting;
    Raise(&ClientSocket::OnConnecting);
    // OnConnecting may have called Close, perhaps followed by Open. This attempt then stops before
    // making a socket, and the answer tells whether a newer one is under way.
    if (attempt != attempt_ || state_ != State::Connecting) return Active();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(SocketPhaseConnect, SocketErrorFromErrno(errno));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port_);
    std::memcpy(&peer.sin_addr, address.data(), 4);
    // A non-blocking connect normally answers EINPROGRESS. An immediate success takes the same way
    // through the watch, so OnConnect is not raised inside Open.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS) {
      // Saved before close, which may overwrite errno.
      int error = errno;
      ::close(fd);
      return Fail(SocketPhaseConnect, SocketErrorFromErrno(error));
    }
    connectFd_ = fd;
    // The descriptor turns writable when the connect ends, well or badly. The watch holds a bare
    // pointer to this object, so it must be removed before the object goes; Abandon does that when
    // the owner is destroyed.
    kivsys_watch_fd(fd, KIVSYS_WRITE, &ConnectReady, this);
    return true;
  }

  static void ConnectReady(void* context, int, int) {
    // Holds a reference for the whole call, because a handler may destroy the ClientSocket and so
    // release the object.
    auto self = static_cast<Impl*>(context)->shared_from_this();
    self->ConnectDone();
  }

  void ConnectDone() {
    int fd = connectFd_;
    int error = 0;
    socklen_t length = sizeof error;
    // Being writable does not mean connected: SO_ERROR holds the outcome, 0 for success or an
    // errno value such as ECONNREFUSED.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    kivsys_unwatch_fd(fd);
    // Forgotten before any handler runs, so that a Close from inside one cannot close the
    // descriptor a second time or take it from the stream.
    connectFd_ = -1;
    if (error != 0) {
      ::close(fd);
      Fail(SocketPhaseConnect, SocketErrorFromErrno(error));
      return;
    }
    state_ = State::Connected;
    stream_->Attach(fd);
    Raise(&ClientSocket::OnConnect);
  }

  // Drops a lookup or connect under way.
  void Abandon() {
    ++attempt_;
    if (connectFd_ >= 0) {
      // Unwatched before it is closed, since the system may give the same number to the next
      // descriptor opened.
      kivsys_unwatch_fd(connectFd_);
      ::close(connectFd_);
      connectFd_ = -1;
    }
  }

  // Ends the attempt with an error; answers false for Open.
  bool Fail(SocketErrorPhase phase, int code) {
    // The attempt is over before OnError runs, so the handler finds Active false and can start a
    // new Open.
    state_ = State::Idle;
    ++attempt_;
    RaiseError(phase, code);
    return false;
  }

  void Raise(SocketEvent ClientSocket::*event) {
    if (owner_ && owner_->*event) (owner_->*event)(connection_);
  }

  // The handler's reference binds to this function's own copy of code, so setting it to 0 does not
  // change what the callers do next.
  void RaiseError(SocketErrorPhase phase, int code) {
    if (owner_ && owner_->OnError) owner_->OnError(connection_, phase, code);
  }

  ClientSocket* owner_;
  std::shared_ptr<SocketConnection::Impl> stream_;
  SocketConnection connection_;
  State state_ = State::Idle;
  std::uint16_t port_ = 0;
  int connectFd_ = -1;
  unsigned attempt_ = 0;  // a lookup answer or a handler's return is acted on only if unchanged
};

ClientSocket::ClientSocket() : impl_(std::make_shared<Impl>(*this)) { impl_->Bind(); }
// The Impl may outlive this object when a callback holds a reference to it, so it must be cut off
// from the owner here.
ClientSocket::~ClientSocket() { impl_->Orphan(); }
bool ClientSocket::Open() { return impl_->Open(); }
void ClientSocket::Close() { impl_->Close(); }
bool ClientSocket::Active() const { return impl_->Active(); }
SocketConnection& ClientSocket::Socket() { return impl_->Connection(); }

}  // namespace platform
