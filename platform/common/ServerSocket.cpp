#include "platform/MainThread.h"
#include "platform/common/SocketStream.h"
#include "platform/common/SocketSystem.h"

#include <deque>

namespace platform {

class ServerSocket::Impl : public std::enable_shared_from_this<ServerSocket::Impl>, net::SocketReadiness {
 public:
  explicit Impl(ServerSocket& owner) : owner_(&owner), stream_(NewSocketStream()), connection_(stream_) {}

  void Bind() {
    // The callbacks live in a stream this object owns, so they hold it weakly to avoid a cycle.
    // weak_from_this gives nothing during construction, which is why this is not done in the
    // constructor.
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

  void Orphan() {
    // Raise and RaiseError test owner_, so clearing it first keeps the closing below silent.
    owner_ = nullptr;
    StopListening();
    stream_->Detach();
  }

  bool Open() {
    if (listening_ != net::kNoSocket || !owner_) return false;
    net::SocketHandle handle = net::kNoSocket;
    if (int code = net::StartListening(owner_->Port, *this, handle)) {
      RaiseError(SocketPhaseGeneral, code);
      return false;
    }
    listening_ = handle;
    // Each listening run may take one data connection; later clients are turned away even after
    // that one has ended, until the next Open.
    accepted_ = false;
    if (owner_->OnListen) owner_->OnListen();
    return true;
  }

  void Close() {
    // Listening stops first, so an OnClientDisconnect handler sees Listening answer false and may
    // call Open again.
    StopListening();
    EndClient();
  }

  void TakeNextClient() {
    stream_->Detach();
    accepted_ = false;
    if (waiting_.empty()) return;
    // From the loop: the caller is likely inside an event of the connection it ends.
    std::weak_ptr<Impl> weak = weak_from_this();
    PostToMainThread([weak] {
      if (auto self = weak.lock(); self && !self->accepted_ && !self->waiting_.empty()) {
        net::SocketHandle client = self->waiting_.front();
        self->waiting_.pop_front();
        self->AttachClient(client);
      }
    });
  }

  bool Listening() const { return listening_ != net::kNoSocket; }
  std::uint16_t ListeningPort() const { return Listening() ? net::LocalPort(listening_) : 0; }
  SocketConnection& Connection() { return connection_; }

 private:
  // Clients wait to be accepted.
  void SocketReady(int code) override {
    auto self = shared_from_this();
    if (code != 0) {
      RaiseError(SocketPhaseAccept, code);
      return;
    }
    while (listening_ != net::kNoSocket) {
      net::SocketHandle client = net::kNoSocket;
      if ((code = net::AcceptClient(listening_, client))) {
        RaiseError(SocketPhaseAccept, code);
        return;
      }
      if (client == net::kNoSocket) return;
      if (!accepted_ && waiting_.empty()) {
        AttachClient(client);
      } else if (owner_ && waiting_.size() < owner_->MaxWaitingClients) {
        waiting_.push_back(client);
      } else {
        net::CloseSocket(client);  // only one client at a time is the data connection
      }
    }
  }

  void AttachClient(net::SocketHandle client) {
    accepted_ = true;
    int code = 0;
    if (!stream_->Attach(client, code)) {
      RaiseError(SocketPhaseAccept, code);
      return;
    }
    Raise(&ServerSocket::OnAccept);
  }

  void EndClient() {
    // Makes a second call harmless: OnClientDisconnect is raised once for each connection that
    // stood.
    if (!stream_->Attached()) return;
    stream_->Detach();
    Raise(&ServerSocket::OnClientDisconnect);
  }

  void ClientFailed(SocketErrorPhase phase, int code) {
    RaiseError(phase, code);
    // If the error handler has already called Close, the stream is detached and this does nothing.
    EndClient();
  }

  void StopListening() {
    for (net::SocketHandle client : waiting_) net::CloseSocket(client);
    waiting_.clear();
    if (listening_ == net::kNoSocket) return;
    net::CloseSocket(listening_);
    listening_ = net::kNoSocket;
  }

  void Raise(SocketEvent ServerSocket::*event) {
    if (owner_ && owner_->*event) (owner_->*event)(connection_);
  }

  void RaiseError(SocketErrorPhase phase, int code) {
    if (owner_ && owner_->OnClientError) owner_->OnClientError(connection_, phase, code);
  }

  ServerSocket* owner_;
  std::shared_ptr<SocketConnection::Impl> stream_;
  SocketConnection connection_;
  net::SocketHandle listening_ = net::kNoSocket;
  bool accepted_ = false;
  std::deque<net::SocketHandle> waiting_;  // accepted, not yet the data connection
};

ServerSocket::ServerSocket() : impl_(std::make_shared<Impl>(*this)) { impl_->Bind(); }
ServerSocket::~ServerSocket() { impl_->Orphan(); }
bool ServerSocket::Open() { return impl_->Open(); }
void ServerSocket::Close() { impl_->Close(); }
void ServerSocket::TakeNextClient() { impl_->TakeNextClient(); }
bool ServerSocket::Listening() const { return impl_->Listening(); }
std::uint16_t ServerSocket::ListeningPort() const { return impl_->ListeningPort(); }
SocketConnection& ServerSocket::Socket() { return impl_->Connection(); }

}  // namespace platform
