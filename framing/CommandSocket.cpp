#include "framing/CommandSocket.h"

#include "framing/LogMask.h"
#include "platform/MainThread.h"

using platform::SocketConnection;
using platform::SocketErrorPhase;

namespace {

// The port a server has unless it says otherwise; the gateway's query names any other.
constexpr std::uint16_t kMessengerPort = 1863;

}  // namespace

TCommandSocket::TCommandSocket(TGatewayServer server) : Server_(server) {
  Direct_.OnConnecting = [this](SocketConnection&) { Raise(OnConnecting); };
  Direct_.OnConnect = [this](SocketConnection&) {
    FallbackTimer_.SetEnabled(false);
    Raise(OnConnect);
  };
  Direct_.OnDisconnect = [this](SocketConnection&) { Raise(OnDisconnect); };
  Direct_.OnRead = [this](SocketConnection&) { Raise(OnRead); };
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
  Note("Direct connection failed (" + why + "), trying the gateway");
  OpenGateway();
}

void TCommandSocket::OpenGateway() {
  std::string target = GatewayTarget();
  if (target.empty()) {
    int code = Host.empty() && Address.empty() ? platform::SocketErrorNoAddress : platform::SocketErrorLookupFailed;
    if (OnError) OnError(platform::SocketPhaseLookup, code);
    return;
  }
  Gateway_ = std::make_shared<TGatewaySession>(
      TGatewaySettings{Server_, target, Gateway.Host, Gateway.Port, Proxy, Gateway.TimeoutMs});
  TGatewaySession& session = *Gateway_;
  session.OnConnecting = [this] { Raise(OnConnecting); };
  session.OnConnect = [this] { Raise(OnConnect); };
  session.OnDisconnect = [this] { Raise(OnDisconnect); };
  session.OnRead = [this] { Raise(OnRead); };
  session.OnError = [this](SocketErrorPhase phase, int& code) {
    if (OnError) OnError(phase, code);
  };
  // The SessionID lets whoever has it write into the session: hidden as the cookies are.
  std::string opened = "Gateway session opened for " + target + " at " + Gateway.Host + ":" +
                       std::to_string(Gateway.Port) + ", SessionID " + std::string(MaskedText);
  session.OnOpened = [this, opened] { Note(opened); };
  session.OnClosed = [this](const std::string& reason) { Note("Gateway session closed: " + reason); };
  session.Open();
}

void TCommandSocket::Raise(const std::function<void()>& event) {
  if (event) event();
}

void TCommandSocket::Note(const std::string& text) {
  if (OnNote) OnNote(text);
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
