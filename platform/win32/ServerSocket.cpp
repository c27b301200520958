/*
 * Listens on a TCP port and turns the first client that connects into a stream, whose events go
 * out through the callbacks of the owning ServerSocket. Open binds, listens and asks for
 * FD_ACCEPT; the notification runs through Notified to AcceptPending, which attaches the client to
 * the stream. From then on the stream's callbacks, set by Bind, report data, the peer's close and
 * failures. The public class only forwards to Impl, which is shared so that it can outlive its
 * owner while a handler runs.
 */
#include "platform/win32/SocketConnectionImpl.h"

#include "platform/win32/SocketWatch.h"
#include "platform/win32/Winsock.h"

namespace platform {

class ServerSocket::Impl : public std::enable_shared_from_this<ServerSocket::Impl> {
 public:
  explicit Impl(ServerSocket& owner)
      : owner_(&owner), stream_(std::make_shared<SocketConnection::Impl>()), connection_(stream_) {}

  // Separate from the constructor because weak_from_this gives an empty pointer until make_shared
  // has finished. The callbacks hold weak pointers: this object owns the stream, so strong ones
  // would form a cycle that keeps both alive.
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

  // Clears the owner first, so that nothing below can call back into a ServerSocket being
  // destroyed.
  void Orphan() {
    owner_ = nullptr;
    StopListening();
    stream_->Detach();
  }

  // False without an error event when already listening or orphaned; other failures go through
  // Fail, which raises OnClientError first.
  bool Open() {
    if (listening_ != INVALID_SOCKET || !owner_) return false;
    if (!win32::StartWinsock()) return Fail(WSASYSNOTREADY);
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) return Fail(WSAGetLastError());
    // No SO_REUSEADDR: on Windows it would let this socket share a port another one listens on.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(owner_->Port);
    // The watch comes last, so a failed bind or listen leaves none to remove.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(socket, 4) != 0 ||
        !win32::WatchSocket(socket, FD_ACCEPT, &Notified, this)) {
      int error = WSAGetLastError();
      closesocket(socket);
      return Fail(error);
    }
    // Set before OnListen, so a handler can already ask for the port or close again.
    listening_ = socket;
    accepted_ = false;
    if (owner_->OnListen) owner_->OnListen();
    return true;
  }

  void Close() {
    StopListening();
    EndClient();
  }

  bool Listening() const { return listening_ != INVALID_SOCKET; }

  // Asks the system instead of returning Port: with Port 0 the system picks a free port, and this
  // is how it becomes known.
  std::uint16_t ListeningPort() const {
    sockaddr_in local{};
    int length = sizeof local;
    if (listening_ == INVALID_SOCKET ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
      return 0;
    return ntohs(local.sin_port);
  }

  SocketConnection& Connection() { return connection_; }

 private:
  static void Notified(void* context, int event, int error) {
    if (event != FD_ACCEPT) return;
    auto self = static_cast<Impl*>(context)->shared_from_this();
    self->AcceptPending(error);
  }

  void AcceptPending(int error) {
    if (error != 0) {
      RaiseError(SocketPhaseAccept, win32::SocketErrorCode(error, SocketPhaseAccept));
      return;
    }
    // Tested again on each turn because a handler may have called Close. Of two waiting clients,
    // the first is attached and the second closed on the next turn.
    while (listening_ != INVALID_SOCKET) {
      SOCKET client = ::accept(listening_, nullptr, nullptr);
      if (client == INVALID_SOCKET) {
        error = WSAGetLastError();
        // A client that gave up before we took it is no error of ours.
        if (error != WSAEWOULDBLOCK && error != WSAECONNRESET && error != WSAECONNABORTED)
          RaiseError(SocketPhaseAccept, win32::SocketErrorCode(error, SocketPhaseAccept));
        return;
      }
      if (accepted_) {
        closesocket(client);  // only the first client is the data connection
        continue;
      }
      accepted_ = true;
      if (!stream_->Attach(client, error)) {
        RaiseError(SocketPhaseAccept, error);
        continue;
      }
      Raise(&ServerSocket::OnAccept);
    }
  }

  // Detaches before raising the event, so the handler sees an ended connection and a nested Close
  // finds nothing left to end.
  void EndClient() {
    if (!stream_->Attached()) return;
    stream_->Detach();
    Raise(&ServerSocket::OnClientDisconnect);
  }

  void ClientFailed(SocketErrorPhase phase, int code) {
    RaiseError(phase, code);
    EndClient();
  }

  void StopListening() {
    if (listening_ == INVALID_SOCKET) return;
    win32::UnwatchSocket(listening_);
    closesocket(listening_);
    listening_ = INVALID_SOCKET;
  }

  bool Fail(int error) {
    RaiseError(SocketPhaseGeneral, win32::SocketErrorCode(error, SocketPhaseGeneral));
    return false;
  }

  void Raise(SocketEvent ServerSocket::*event) {
    if (owner_ && owner_->*event) (owner_->*event)(connection_);
  }

  void RaiseError(SocketErrorPhase phase, int code) {
    if (owner_ && owner_->OnClientError) owner_->OnClientError(connection_, phase, code);
  }

  ServerSocket* owner_;
  // Must stay declared before connection_, which is initialised from it.
  std::shared_ptr<SocketConnection::Impl> stream_;
  SocketConnection connection_;
  SOCKET listening_ = INVALID_SOCKET;
  // Reset only by Open: after the first client leaves, later ones are still turned away.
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
