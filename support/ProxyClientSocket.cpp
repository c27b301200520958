#include "support/ProxyClientSocket.h"

#include "platform/Resolver.h"
#include "support/ProxyHandshake.h"

using platform::SocketConnection;
using platform::SocketErrorPhase;

namespace {

constexpr int kLookupFailed = platform::SocketErrorLookupFailed;

// The target goes into the CONNECT request line as text: one with a blank or a control byte
// (the address comes from servers) could add lines of its own to the request.
bool FitsRequestLine(std::string_view target) {
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

TProxyClientSocket::TProxyClientSocket() {
  // The owner's callbacks are looked up at each event, so they may be set or replaced after
  // construction.
  socket_.OnConnecting = [this](SocketConnection& connection) {
    if (OnConnecting) OnConnecting(connection);
  };
  socket_.OnConnect = [this](SocketConnection&) { SocketConnected(); };
  socket_.OnRead = [this](SocketConnection&) { SocketRead(); };
  socket_.OnDisconnect = [this](SocketConnection&) { SocketDisconnected(); };
  socket_.OnError = [this](SocketConnection&, SocketErrorPhase phase, int& code) { SocketError(phase, code); };
  // Enabled only while a handshake runs.
  handshakeTimer_.OnTimer = [this] { HandshakeFailed(platform::SocketErrorTimedOut); };
}

TProxyClientSocket::~TProxyClientSocket() = default;

void TProxyClientSocket::SetProxy(const TProxySettings& proxy) {
  ProxyType = proxy.Type;
  ProxyHost = proxy.Host;
  ProxyPort = proxy.Port;
  HandshakeTimeoutMs = proxy.HandshakeTimeoutMs;
}

// Reads step_ and reply_, so it must be called before EndHandshake resets them.
int TProxyClientSocket::CutShortCode() const {
  // A reply that cannot be read, or never comes because the proxy hung up: as one too short.
  switch (step_) {
    case Step::HttpReply: return HttpCutShortFailure(reply_);
    case Step::Socks4Reply: return 4000;
    case Step::Socks5Method: return 5200;
    case Step::Socks5Login: return 5300;
    default: return 5400;
  }
}

void TProxyClientSocket::Open() {
  if (socket_.Active()) return;
  EndHandshake();
  // Relies on ProxySocks5 being the highest known value.
  if (ProxyType > ProxySocks5) {
    // Dialling around the proxy the user asked for would be worse than failing.
    int code = ErrorUnknownProxyType;
    RaiseError(platform::SocketPhaseConnect, code);
    return;
  }
  if (ProxyType == ProxyNone) {
    socket_.Address = Address;
    socket_.Host = Host;
    socket_.Port = Port;
  } else {
    // socket_ outlives an attempt; a target address left by an earlier direct Open must not be
    // dialled in place of the proxy.
    socket_.Address.clear();
    socket_.Host = ProxyHost;
    socket_.Port = ProxyPort;
  }
  socket_.Open();
}

void TProxyClientSocket::Close() {
  // Ended first, so that a disconnect event during an abandoned handshake finds step_ at None and
  // connected_ false and reports nothing.
  EndHandshake();
  socket_.Close();
}

void TProxyClientSocket::SocketConnected() {
  if (ProxyType == ProxyNone) {
    // Set before the callback, so that Connected() already holds inside OnConnect.
    connected_ = true;
    if (OnConnect) OnConnect(Socket());
    return;
  }
  StartHandshake();
}

void TProxyClientSocket::SocketRead() {
  if (step_ != Step::None) {
    ReadReply();
    return;
  }
  if (OnRead) OnRead(Socket());
}

void TProxyClientSocket::SocketDisconnected() {
  if (step_ != Step::None) {
    int code = CutShortCode();
    EndHandshake();
    RaiseError(platform::SocketPhaseConnect, code);
    return;
  }
  // The owner was never told of a connection, so it is not told of its end.
  if (!connected_) return;
  if (OnDisconnect) OnDisconnect(Socket());
  connected_ = false;
}

void TProxyClientSocket::SocketError(SocketErrorPhase phase, int& code) {
  // The handshake ends before the close, so that the close does not raise a second error through
  // SocketDisconnected.
  if (step_ != Step::None) {
    EndHandshake();
    socket_.Close();
  }
  RaiseError(phase, code);
}

void TProxyClientSocket::StartHandshake() {
  // One timer covers the whole handshake; later steps do not restart it, so a proxy that answers
  // slowly at every step still runs out of time.
  handshakeTimer_.SetInterval(HandshakeTimeoutMs);
  handshakeTimer_.SetEnabled(true);
  switch (ProxyType) {
    case ProxyHttp: {
      const std::string& target = Host.empty() ? Address : Host;
      if (!FitsRequestLine(target)) return HandshakeFailed(kLookupFailed);
      AwaitReply(Step::HttpReply, HttpConnectRequest(target, Port));
      break;
    }
    case ProxySocks4: {
      // This request carries four address bytes and no name, so Host is resolved here, with
      // Address as the fallback.
      std::optional<platform::IPv4Address> target;
      if (!Host.empty()) target = platform::ResolveIPv4(Host);
      if (!target && !Address.empty()) target = platform::ParseIPv4(Address);
      if (!target) return HandshakeFailed(kLookupFailed);
      AwaitReply(Step::Socks4Reply, Socks4ConnectRequest(*target, Port));
      break;
    }
    default:
      AwaitReply(Step::Socks5Method, Socks5Greeting());
      break;
  }
}

void TProxyClientSocket::AwaitReply(Step step, std::string_view request) {
  // The step is set before sending, so that whatever the send brings about is judged by the new
  // step.
  step_ = step;
  replySearched_ = 0;
  Socket().SendText(request);
}

void TProxyClientSocket::ReadReply() {
  reply_ += Socket().ReceiveText();
  // One arrival may hold part of a reply or more than one, hence the loop.
  while (step_ != Step::None && !reply_.empty()) {
    int result = 0;
    long used = ProxyReplyMalformed;
    switch (step_) {
      case Step::HttpReply:
        used = ParseHttpConnectReply(reply_, replySearched_, result);
        replySearched_ = reply_.size();
        break;
      case Step::Socks4Reply: used = ParseSocks4Reply(reply_, result); break;
      case Step::Socks5Method: used = ParseSocks5MethodReply(reply_, result); break;
      case Step::Socks5Login: used = ParseSocks5LoginReply(reply_, result); break;
      case Step::Socks5Connect: used = ParseSocks5ConnectReply(reply_, result); break;
      case Step::None: break;
    }
    if (used == ProxyReplyIncomplete) return;
    if (used == ProxyReplyMalformed) return HandshakeFailed(CutShortCode());
    // Copied before reply_ is cleared; these bytes belong to the next step or, after the last one,
    // to the owner.
    std::string rest = reply_.substr(static_cast<std::size_t>(used));
    reply_.clear();
    Step answered = step_;
    // Here result is the method the proxy chose, not a failure code: 0 needs no login, 2 wants
    // name and password and gets empty ones, and 255 fails as 5455.
    if (answered == Step::Socks5Method) {
      if (result == 0) SendSocks5Connect();
      else if (result == 2) AwaitReply(Step::Socks5Login, Socks5EmptyLoginRequest());
      else return HandshakeFailed(5200 + result);
    } else if (result != 0) {
      return HandshakeFailed(result);
    } else if (answered == Step::Socks5Login) {
      SendSocks5Connect();
    } else {
      return HandshakeSucceeded(std::move(rest));
    }
    // Sending the next request can end the handshake; storing the rest then would leave old bytes
    // for a later attempt.
    if (step_ == Step::None) return;
    reply_ = std::move(rest);
  }
}

// A host name is passed on for the proxy to resolve. One too long for the request fails as a
// lookup error, with no fallback to Address.
void TProxyClientSocket::SendSocks5Connect() {
  std::optional<std::string> request;
  if (!Host.empty()) {
    request = Socks5ConnectRequest(Host, Port);
  } else if (auto address = platform::ParseIPv4(Address)) {
    request = Socks5ConnectRequest(*address, Port);
  }
  if (!request) return HandshakeFailed(kLookupFailed);
  AwaitReply(Step::Socks5Connect, *request);
}

void TProxyClientSocket::HandshakeSucceeded(std::string rest) {
  EndHandshake();
  // Whatever the target sent right behind the proxy's reply belongs to the owner.
  if (!rest.empty()) Socket().Unread(rest);
  // The extra bytes are put back before this, so an owner that reads inside OnConnect gets them.
  connected_ = true;
  if (OnConnect) OnConnect(Socket());
  // No new socket event need come for bytes already received, so OnRead is raised here, unless the
  // owner closed the connection in OnConnect.
  if (!rest.empty() && connected_ && OnRead) OnRead(Socket());
}

void TProxyClientSocket::HandshakeFailed(int code) {
  // The owner is told last, when the handshake state is cleared and the socket closed.
  EndHandshake();
  socket_.Close();
  RaiseError(platform::SocketPhaseConnect, code);
}

void TProxyClientSocket::EndHandshake() {
  step_ = Step::None;
  reply_.clear();
  handshakeTimer_.SetEnabled(false);
}

void TProxyClientSocket::RaiseError(SocketErrorPhase phase, int& code) {
  if (OnError) OnError(Socket(), phase, code);
}
