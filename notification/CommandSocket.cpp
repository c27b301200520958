#include "notification/CommandSocket.h"

#include "notification/LogMask.h"
#include "platform/MainThread.h"

using platform::SocketConnection;
using platform::SocketErrorPhase;

namespace {

// The port a server has unless it says otherwise; the gateway's query names any other.
constexpr std::uint16_t kMessengerPort = 1863;

}  // namespace

TCommandSocket::TCommandSocket(TGatewayServer server) : Server_(server) {
  Direct_.OnConnecting = [this](SocketConnection&) {
    if (OnConnecting) OnConnecting();
  };
  Direct_.OnConnect = [this](SocketConnection&) {
    FallbackTimer_.SetEnabled(false);
    if (OnConnect) OnConnect();
  };
  Direct_.OnDisconnect = [this](SocketConnection&) {
    if (OnDisconnect) OnDisconnect();
  };
  Direct_.OnRead = [this](SocketConnection&) {
    if (OnRead) OnRead();
  };
  Direct_.OnError = [this](SocketConnection&, SocketErrorPhase phase, int& code) { DirectError(phase, code); };
  FallbackTimer_.OnTimer = [this] {
    FallbackTimer_.SetEnabled(false);
    Direct_.Close();
    FallBack("no connection within " + std::to_string(Gateway.TimeoutMs) + " ms");
  };
}

TCommandSocket::~TCommandSocket() = default;

void TCommandSocket::Open() {
  FallbackTimer_.SetEnabled(false);
  if (Gateway_) {
    // This may run inside the old session's own event: free it only once that has returned.
    platform::PostToMainThread([old = std::move(Gateway_)] {});
  }
  if (!Gateway.Host.empty() && Gateway.Use == TGatewayUse::Always) return OpenGateway();
  OpenDirect();
}

void TCommandSocket::Close() {
  FallbackTimer_.SetEnabled(false);
  if (Gateway_) Gateway_->Close();
  else Direct_.Close();
}

void TCommandSocket::ReleaseGateway() {
  if (Gateway_) Gateway_->Release();
}

bool TCommandSocket::Connected() const { return Gateway_ ? Gateway_->Connected() : Direct_.Connected(); }

bool TCommandSocket::Send(std::string_view bytes) {
  return Gateway_ ? Gateway_->Send(bytes) : Direct_.Socket().SendText(bytes);
}

std::string TCommandSocket::Receive() { return Gateway_ ? Gateway_->Receive() : Direct_.Socket().ReceiveText(); }

void TCommandSocket::OpenDirect() {
  Direct_.Address = Address;
  Direct_.Host = Host;
  Direct_.Port = Port;
  Direct_.SetProxy(Proxy);
  if (Gateway.Use == TGatewayUse::AfterDirectFails && !Gateway.Host.empty()) {
    FallbackTimer_.SetInterval(Gateway.TimeoutMs);
    FallbackTimer_.SetEnabled(true);
  }
  Direct_.Open();
}

void TCommandSocket::DirectError(SocketErrorPhase phase, int& code) {
  // The timer runs while a direct attempt that the gateway may follow is under way.
  if (FallbackTimer_.Enabled() && !Direct_.Connected()) {
    FallbackTimer_.SetEnabled(false);
    std::string why = "Socket Error #" + std::to_string(code);
    code = 0;
    return FallBack(why);
  }
  if (OnError) OnError(phase, code);
}

void TCommandSocket::FallBack(const std::string& why) {
  if (OnNote) OnNote("Direct connection failed (" + why + "), trying the gateway");
  OpenGateway();
}

void TCommandSocket::OpenGateway() {
  std::string target = GatewayTarget();
  if (target.empty()) {
    bool unaddressed = Host.empty() && Address.empty();
    return RaiseError(platform::SocketPhaseLookup,
                      unaddressed ? platform::SocketErrorNoAddress : platform::SocketErrorLookupFailed);
  }
  Gateway_ = std::make_shared<TGatewaySession>(
      TGatewaySettings{Server_, target, Gateway.Host, Gateway.Port, Proxy, Gateway.TimeoutMs});
  TGatewaySession& session = *Gateway_;
  session.OnConnecting = [this] {
    if (OnConnecting) OnConnecting();
  };
  session.OnConnect = [this] {
    if (OnConnect) OnConnect();
  };
  session.OnDisconnect = [this] {
    if (OnDisconnect) OnDisconnect();
  };
  session.OnRead = [this] {
    if (OnRead) OnRead();
  };
  session.OnError = [this](SocketErrorPhase phase, int& code) {
    if (OnError) OnError(phase, code);
  };
  std::string gateway = Gateway.Host + ":" + std::to_string(Gateway.Port);
  session.OnOpened = [this, target, gateway] {
    if (OnNote) OnNote("Gateway session opened for " + target + " at " + gateway + ", SessionID " + std::string(MaskedText));
  };
  session.OnClosed = [this](const std::string& reason) {
    if (OnNote) OnNote("Gateway session closed: " + reason);
  };
  session.Open();
}

void TCommandSocket::RaiseError(SocketErrorPhase phase, int code) {
  if (OnError) OnError(phase, code);
}

std::string TCommandSocket::GatewayTarget() const {
  std::string target = Host.empty() ? Address : Host;
  if (Port != kMessengerPort) target += ":" + std::to_string(Port);
  return FitsGatewayQuery(target) && target.front() != ':' ? target : std::string();
}

void ApplyConnectionSettings(TCommandSocket& socket) {
  socket.Proxy = ConfiguredProxy();
  socket.Gateway = ConfiguredGateway();
}
