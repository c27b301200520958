/*
 * Takes one outgoing TCP connection from Open through lookup and connect to an attached stream,
 * raising the owner's handlers on the way. A numeric address goes straight to Connect, a host name
 * gets there through LookupDone; ConnectDone then hands the socket to the stream, whose
 * notifications return as OnRead, EndConnection or ConnectionFailed. Handlers may close or reopen
 * the socket while they run, so attempt_ changes whenever an attempt or connection ends, and
 * results carrying an older number are ignored.
 */
#include "platform/win32/SocketConnectionImpl.h"

#include <cstring>

#include "platform/Resolver.h"
#include "platform/win32/HostLookup.h"
#include "platform/win32/SocketWatch.h"
#include "platform/win32/Winsock.h"

namespace platform {

class ClientSocket::Impl : public std::enable_shared_from_this<ClientSocket::Impl> {
 public:
  enum class State { Idle, Resolving, Connecting, Connected };

  explicit Impl(ClientSocket& owner)
      : owner_(&owner), stream_(std::make_shared<SocketConnection::Impl>()), connection_(stream_) {}

  // Binds the stream's notifications; needs the shared owner of this object to exist.
  void Bind() {
    // This object owns the stream, so a strong pointer in the stream's callbacks would form a
    // cycle and neither would be freed.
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
    // Cleared first, because Raise and RaiseError do nothing without an owner.
    owner_ = nullptr;
    Abandon();
    stream_->Detach();
    state_ = State::Idle;
  }

  // True means the attempt is under way; its outcome comes through the handlers. Host takes
  // precedence over Address.
  bool Open() {
    if (state_ != State::Idle || !owner_) return false;
    const std::string& name = owner_->Host.empty() ? owner_->Address : owner_->Host;
    // Copied now, so a change to the owner's Port during the lookup does not affect this attempt.
    port_ = owner_->Port;
    if (name.empty()) return Fail(SocketPhaseLookup, SocketErrorNoAddress);
    unsigned attempt = ++attempt_;
    if (auto address = ParseIPv4(name)) return Connect(*address, attempt);
    // Only Host is looked up; Address must already be numeric.
    if (owner_->Host.empty()) return Fail(SocketPhaseLookup, SocketErrorLookupFailed);
    state_ = State::Resolving;
    std::weak_ptr<Impl> weak = weak_from_this();
    win32::StartHostLookup(name, [weak, attempt](std::optional<IPv4Address> address, int error) {
      if (auto self = weak.lock()) self->LookupDone(attempt, address, error);
    });
    return true;
  }

  // An established connection ends with OnDisconnect, whereas a lookup or connect under way is
  // dropped without an event.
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

  void EndConnection() {
    if (state_ != State::Connected) return;
    stream_->Detach();
    // Idle before the event is raised, so that an OnDisconnect handler can call Open again at
    // once.
    state_ = State::Idle;
    ++attempt_;
    Raise(&ClientSocket::OnDisconnect);
  }

  void ConnectionFailed(SocketErrorPhase phase, int code) {
    // Remembered because the error handler may close the connection and even open another, which
    // must not be ended here.
    unsigned attempt = attempt_;
    RaiseError(phase, code);
    if (attempt == attempt_) EndConnection();  // the handler did not close it itself
  }

 private:
  void LookupDone(unsigned attempt, std::optional<IPv4Address> address, int error) {
    // Open numbers its attempt 1, Close makes it 2, and a late answer still carrying 1 stops here.
    if (attempt != attempt_ || state_ != State::Resolving) return;
    if (!address) {
      Fail(SocketPhaseLookup, error);
      return;
    }
    Connect(*address, attempt);
  }

  bool Connect(const IPv4Address& address, unsigned attempt) {
    state_ = State::Connecting;
    Raise(&ClientSocket::OnConnecting);
    // The OnConnecting handler may have closed this attempt or begun another; Active then tells
    // Open's caller whether anything is under way.
    if (attempt != attempt_ || state_ != State::Connecting) return Active();
    if (!win32::StartWinsock()) return Fail(SocketPhaseConnect, WSASYSNOTREADY);
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) return Fail(SocketPhaseConnect, WSAGetLastError());
    // WSAAsyncSelect makes the socket non-blocking before the connect starts.
    if (!win32::WatchSocket(socket, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE, &Notified, this)) {
      int error = WSAGetLastError();
      closesocket(socket);
      return Fail(SocketPhaseConnect, error);
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port_);
    std::memcpy(&peer.sin_addr, address.data(), 4);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
      // Read before the cleanup calls, which may replace the last error.
      int error = WSAGetLastError();
      win32::UnwatchSocket(socket);
      closesocket(socket);
      return Fail(SocketPhaseConnect, error);
    }
    // From here on Abandon can find the socket and close it.
    connectSocket_ = socket;
    return true;
  }

  static void Notified(void* context, int event, int error) {
    // The other events are requested from the start but mean nothing here before the stream takes
    // over.
    if (event != FD_CONNECT) return;
    auto self = static_cast<Impl*>(context)->shared_from_this();
    self->ConnectDone(error);
  }

  void ConnectDone(int error) {
    SOCKET socket = connectSocket_;
    // Taken out of the member first, so that a handler calling Close or Open cannot make Abandon
    // close the same socket again.
    connectSocket_ = INVALID_SOCKET;
    if (socket == INVALID_SOCKET) return;
    if (error != 0) {
      win32::UnwatchSocket(socket);
      closesocket(socket);
      Fail(SocketPhaseConnect, error);
      return;
    }
    if (!stream_->Attach(socket, error)) {
      Fail(SocketPhaseConnect, error);
      return;
    }
    state_ = State::Connected;
    Raise(&ClientSocket::OnConnect);
  }

  // Drops a lookup or connect under way.
  void Abandon() {
    ++attempt_;
    if (connectSocket_ != INVALID_SOCKET) {
      win32::UnwatchSocket(connectSocket_);
      closesocket(connectSocket_);
      connectSocket_ = INVALID_SOCKET;
    }
  }

  // Ends the attempt with an error; answers false for Open.
  bool Fail(SocketErrorPhase phase, int error) {
    // The attempt is fully ended before OnError runs, so the handler finds the socket idle and may
    // open it again.
    state_ = State::Idle;
    ++attempt_;
    RaiseError(phase, win32::SocketErrorCode(error, phase));
    return false;
  }

  void Raise(SocketEvent ClientSocket::*event) {
    if (owner_ && owner_->*event) (owner_->*event)(connection_);
  }

  void RaiseError(SocketErrorPhase phase, int code) {
    if (owner_ && owner_->OnError) owner_->OnError(connection_, phase, code);
  }

  ClientSocket* owner_;
  // Must stay declared before connection_, which is initialised from it.
  std::shared_ptr<SocketConnection::Impl> stream_;
  SocketConnection connection_;
  State state_ = State::Idle;
  std::uint16_t port_ = 0;
  SOCKET connectSocket_ = INVALID_SOCKET;
  unsigned attempt_ = 0;  // a lookup answer or a handler's return is acted on only if unchanged
};

// Bind is a separate step because weak_from_this is still empty while the constructor of Impl
// runs.
ClientSocket::ClientSocket() : impl_(std::make_shared<Impl>(*this)) { impl_->Bind(); }
ClientSocket::~ClientSocket() { impl_->Orphan(); }
bool ClientSocket::Open() { return impl_->Open(); }
void ClientSocket::Close() { impl_->Close(); }
bool ClientSocket::Active() const { return impl_->Active(); }
SocketConnection& ClientSocket::Socket() { return impl_->Connection(); }

}  // namespace platform
