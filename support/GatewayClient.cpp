#include "support/GatewayClient.h"

using platform::SocketConnection;
using platform::SocketErrorPhase;

namespace {

std::string PlaceOf(const std::string& host, std::uint16_t port) { return host + ":" + std::to_string(port); }

// Raises an event through a copy: a handler may hand the client to a new owner, who assigns the
// events anew while the old one still runs.
template <typename Event, typename... Arguments>
void Raise(const Event& event, const Arguments&... arguments) {
  if (!event) return;
  Event running = event;
  running(arguments...);
}

}  // namespace

TGatewayClient::TGatewayClient(const TProxySettings& proxy, std::int32_t timeoutMs) : Proxy_(proxy) {
  Socket_.OnConnecting = [this](SocketConnection&) {
    if (Announced_) return;
    Announced_ = true;
    Raise(OnConnecting);
  };
  Socket_.OnConnect = [this](SocketConnection&) { SocketConnected(); };
  Socket_.OnRead = [this](SocketConnection&) { SocketRead(); };
  Socket_.OnDisconnect = [this](SocketConnection&) { SocketDisconnected(); };
  Socket_.OnError = [this](SocketConnection&, SocketErrorPhase phase, int& code) { SocketError(phase, code); };
  Timer_.SetInterval(timeoutMs);
  Timer_.OnTimer = [this] {
    Fail({platform::SocketPhaseConnect, platform::SocketErrorTimedOut, "the gateway did not answer in time"});
  };
}

TGatewayClient::~TGatewayClient() = default;

void TGatewayClient::Connect(const std::string& host, std::uint16_t port) {
  Request_.clear();
  TargetHost_ = host;
  TargetPort_ = port;
  Dial();
}

void TGatewayClient::Send(const std::string& host, std::uint16_t port, std::string_view query, std::string_view body) {
  const bool throughProxy = Proxy_.Type == TProxyClientSocket::ProxyHttp;
  std::string hostLine = port == 80 ? host : PlaceOf(host, port);
  Request_ = GatewayRequestText({hostLine, query, body, throughProxy});
  TargetHost_ = host;
  TargetPort_ = port;
  bool sameFarEnd = throughProxy || Place_ == PlaceOf(host, port);
  if (Socket_.Connected() && Reusable_ && sameFarEnd) {
    MayResend_ = Answered_;
    Step_ = Step::Awaiting;
    Restart();
    Socket_.Socket().SendText(Request_);
    return;
  }
  MayResend_ = false;
  Dial();
}

void TGatewayClient::Close() {
  Step_ = Step::Idle;
  Timer_.SetEnabled(false);
  Drop();
}

void TGatewayClient::Dial() {
  Drop();
  Step_ = Step::Connecting;
  Restart();
  TProxySettings tunnel = Proxy_;
  if (Proxy_.Type == TProxyClientSocket::ProxyHttp) {
    // Plain requests to the proxy itself, each naming the gateway.
    tunnel.Type = TProxyClientSocket::ProxyNone;
    Socket_.Host = Proxy_.Host;
    Socket_.Port = Proxy_.Port;
  } else {
    Socket_.Host = TargetHost_;
    Socket_.Port = TargetPort_;
  }
  Socket_.Address.clear();
  Socket_.SetProxy(tunnel);
  Place_ = PlaceOf(TargetHost_, TargetPort_);
  Socket_.Open();
}

void TGatewayClient::Drop() {
  Reusable_ = false;
  Answered_ = false;
  Place_.clear();
  Answer_.clear();
  Head_ = TGatewayAnswerHead();
  Socket_.Close();
}

void TGatewayClient::Restart() {
  Timer_.SetEnabled(false);
  Timer_.SetEnabled(true);
}

void TGatewayClient::SocketConnected() {
  if (Step_ != Step::Connecting) return;
  Reusable_ = true;
  if (Request_.empty()) {
    Step_ = Step::Idle;
    Timer_.SetEnabled(false);
    Raise(OnConnected);
    return;
  }
  Step_ = Step::Awaiting;
  Restart();
  Socket_.Socket().SendText(Request_);
}

void TGatewayClient::SocketRead() {
  std::string bytes = Socket_.Socket().ReceiveText();
  if (Step_ != Step::Awaiting) {
    // Nothing was asked: what comes cannot be placed, and the connection carries no more.
    if (!bytes.empty()) Drop();
    return;
  }
  Answer_ += bytes;
  Restart();
  TGatewayRead read = ReadGatewayAnswer(Answer_, Head_);
  if (read == TGatewayRead::NeedMore) return;
  if (read == TGatewayRead::Malformed) return Fail({platform::SocketPhaseGeneral, 0, "the answer is no gateway answer"});
  Step_ = Step::Idle;
  Timer_.SetEnabled(false);
  std::string answer = std::move(Answer_);
  TGatewayAnswerHead head = Head_;
  Answer_.clear();
  Head_ = TGatewayAnswerHead();
  // Bytes beyond the answer belong to no request.
  if (!head.KeepAlive || answer.size() > head.Size()) Drop();
  else Answered_ = true;
  Raise(OnAnswer, head, std::string_view(answer).substr(0, head.Size()));
}

void TGatewayClient::SocketDisconnected() {
  Reusable_ = false;
  Place_.clear();
  if (Step_ != Step::Awaiting || ResendOnce()) return;
  Fail({platform::SocketPhaseGeneral, 0, "the connection ended before the answer was whole"});
}

void TGatewayClient::SocketError(SocketErrorPhase phase, int& code) {
  TGatewayFailure failure{phase, code, "socket error"};
  code = 0;
  if (Step_ == Step::Idle) return Drop();
  if (!ResendOnce()) Fail(failure);
}

bool TGatewayClient::ResendOnce() {
  if (Step_ != Step::Awaiting || !Answer_.empty() || !MayResend_) return false;
  MayResend_ = false;
  Step_ = Step::Idle;  // the end of the old connection is not this request's
  Dial();
  return true;
}

void TGatewayClient::Fail(TGatewayFailure failure) {
  Step_ = Step::Idle;
  Timer_.SetEnabled(false);
  Request_.clear();
  Drop();
  Raise(OnFailed, failure);
}
