/*
 * Takes a client socket from a host name or dotted address to a standing TCP stream, as a small
 * state machine on the main thread. Open parses the text or starts a lookup, Connect starts the
 * TCP connect, and SocketReady hands the finished socket to the stream, whose notifications come
 * back as the owner's events. Connect, SocketReady, EndConnection and Fail set state_ before they
 * raise an event, because the handler may call Open or Close from inside it. attempt_ tells work
 * of the present attempt from leftovers of an earlier one.
 */
#include "platform/Resolver.h"
#include "platform/common/SocketStream.h"
#include "platform/common/SocketSystem.h"

namespace platform {

class ClientSocket::Impl : public std::enable_shared_from_this<ClientSocket::Impl>, net::SocketReadiness {
 public:
  enum class State { Idle, Resolving, Connecting, Connected };

  explicit Impl(ClientSocket& owner) : owner_(&owner), stream_(NewSocketStream()), connection_(stream_) {}

  // Binds the stream's notifications; needs the shared owner of this object to exist.
  void Bind() {
    // Weak, because this object owns the stream: shared pointers held in the stream's callbacks
    // would close a cycle and neither object would be freed.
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
    // Copied now because the connect may start only after a lookup, when the owner's Port may have
    // changed.
    port_ = owner_->Port;
    if (name.empty()) return Fail(SocketPhaseLookup, SocketErrorNoAddress);
    // Numbers this attempt. If Open makes it 1, Close 2 and a second Open 3, the first lookup's
    // answer still carries 1 and LookupDone drops it, although the state is Resolving again.
    unsigned attempt = ++attempt_;
    if (auto address = ParseIPv4(name)) return Connect(*address, attempt);
    // The text came from Address, which takes dotted numbers only, so it fails without a lookup.
    if (owner_->Host.empty()) return Fail(SocketPhaseLookup, SocketErrorLookupFailed);
    state_ = State::Resolving;
    std::weak_ptr<Impl> weak = weak_from_this();
    net::StartHostLookup(name, [weak, attempt](std::optional<IPv4Address> address, int code) {
      if (auto self = weak.lock()) self->LookupDone(attempt, address, code);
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

 private:
  // Stream notifications of a standing connection.
  void EndConnection() {
    if (state_ != State::Connected) return;
    stream_->Detach();
    state_ = State::Idle;
    ++attempt_;
    Raise(&ClientSocket::OnDisconnect);
  }

  void ConnectionFailed(SocketErrorPhase phase, int code) {
    // A handler that calls Close has already had OnDisconnect raised and has moved attempt_, say
    // from 1 to 2; the comparison below then leaves alone whatever the handler started instead.
    unsigned attempt = attempt_;
    RaiseError(phase, code);
    if (attempt == attempt_) EndConnection();  // the handler did not close it itself
  }

  void LookupDone(unsigned attempt, std::optional<IPv4Address> address, int code) {
    if (attempt != attempt_ || state_ != State::Resolving) return;
    if (!address) {
      Fail(SocketPhaseLookup, code);
      return;
    }
    Connect(*address, attempt);
  }

  bool Connect(const IPv4Address& address, unsigned attempt) {
    state_ = State::Connecting;
    Raise(&ClientSocket::OnConnecting);
    // The OnConnecting handler may have closed the socket (Active is false) or closed and reopened
    // it (Active tells of the newer attempt). Either way this attempt must not start a connect.
    if (attempt != attempt_ || state_ != State::Connecting) return Active();
    net::SocketHandle handle = net::kNoSocket;
    if (int code = net::StartConnect(address, port_, *this, handle)) return Fail(SocketPhaseConnect, code);
    connecting_ = handle;
    return true;
  }

  void SocketReady(int code) override {
    // Handlers may close or even free the owner; keep this object alive until we are done.
    auto self = shared_from_this();
    net::SocketHandle handle = connecting_;
    // Cleared before any handler runs, so that an Abandon from inside one cannot close a handle
    // that is already closed or belongs to the stream.
    connecting_ = net::kNoSocket;
    if (handle == net::kNoSocket) return;
    if (code != 0) {
      net::CloseSocket(handle);
      Fail(SocketPhaseConnect, code);
      return;
    }
    // A failed Attach has closed the handle itself, so only the error is left to report.
    if (!stream_->Attach(handle, code)) {
      Fail(SocketPhaseConnect, code);
      return;
    }
    state_ = State::Connected;
    Raise(&ClientSocket::OnConnect);
  }

  // Drops a lookup or connect under way.
  void Abandon() {
    ++attempt_;
    if (connecting_ != net::kNoSocket) {
      net::CloseSocket(connecting_);
      connecting_ = net::kNoSocket;
    }
  }

  // Ends the attempt with an error; answers false for Open.
  bool Fail(SocketErrorPhase phase, int code) {
    // Idle comes before the error is raised, so that the OnError handler can call Open again at
    // once.
    state_ = State::Idle;
    ++attempt_;
    RaiseError(phase, code);
    return false;
  }

  void Raise(SocketEvent ClientSocket::*event) {
    if (owner_ && owner_->*event) (owner_->*event)(connection_);
  }

  // code is a copy: what the handler writes into it goes no further than this call.
  void RaiseError(SocketErrorPhase phase, int code) {
    if (owner_ && owner_->OnError) owner_->OnError(connection_, phase, code);
  }

  ClientSocket* owner_;
  std::shared_ptr<SocketConnection::Impl> stream_;
  SocketConnection connection_;
  State state_ = State::Idle;
  std::uint16_t port_ = 0;
  net::SocketHandle connecting_ = net::kNoSocket;
  unsigned attempt_ = 0;  // a lookup answer or a handler's return is acted on only if unchanged
};

ClientSocket::ClientSocket() : impl_(std::make_shared<Impl>(*this)) { impl_->Bind(); }
ClientSocket::~ClientSocket() { impl_->Orphan(); }
bool ClientSocket::Open() { return impl_->Open(); }
void ClientSocket::Close() { impl_->Close(); }
bool ClientSocket::Active() const { return impl_->Active(); }
SocketConnection& ClientSocket::Socket() { return impl_->Connection(); }

}  // namespace platform
