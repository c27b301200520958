// One HTTP exchange with the messenger's gateway at a time, over a connection kept for the next
// one where the other side lets it, through the configured proxy: an HTTP proxy takes each
// request in absolute form on its own connection (no CONNECT); SOCKS4 and SOCKS5 tunnel to the
// gateway. A connection the other side closes after an answer is replaced by a new one for the
// next request. Main thread only; no handler may free the client that raised it, but one may
// close it or hand it to a new owner who assigns new handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/GatewayHttp.h"
#include "support/ProxyClientSocket.h"
#include "support/SimpleTimer.h"

// Why an exchange failed. Code 0: the connection ended before the answer was whole, or what came
// was no answer this client takes, which ends the gateway's connection as a disconnect would.
// Otherwise a socket error with its phase and code, or the gateway taking longer than the time-out
// (phase Connect, 10060), which fails as a connect does.
struct TGatewayFailure {
  platform::SocketErrorPhase Phase = platform::SocketPhaseGeneral;
  int Code = 0;
  std::string Reason;  // for the log
};

class TGatewayClient {
 public:
  // timeoutMs: the longest wait for a connect, and for each arrival of an answer.
  TGatewayClient(const TProxySettings& proxy, std::int32_t timeoutMs);
  // Drops the connection and any exchange without any event.
  ~TGatewayClient();
  TGatewayClient(const TGatewayClient&) = delete;
  TGatewayClient& operator=(const TGatewayClient&) = delete;

  // Opens a connection to the gateway at host:port (through the proxy) before any request:
  // OnConnected once it stands, or OnFailed.
  void Connect(const std::string& host, std::uint16_t port);
  // Sends one request to the gateway at host:port (port 80 leaves the port out of the request):
  // OnAnswer with the answer read whole, or OnFailed. A connection standing to that place (to the
  // HTTP proxy, for any place) and kept alive by the last answer carries it; else a new one does.
  void Send(const std::string& host, std::uint16_t port, std::string_view query, std::string_view body);
  // A connect or a request is under way.
  bool Busy() const { return Step_ != Step::Idle; }
  // Drops the connection and any exchange under way, without any event.
  void Close();

  std::function<void()> OnConnecting;  // the first connect of this client starts
  std::function<void()> OnConnected;   // the connection that Connect asked for stands
  // answer: the whole answer, head.Size() bytes; valid during the call.
  std::function<void(const TGatewayAnswerHead& head, std::string_view answer)> OnAnswer;
  std::function<void(const TGatewayFailure& failure)> OnFailed;

 private:
  enum class Step { Idle, Connecting, Awaiting };

  // Opens a new connection to TargetHost_:TargetPort_ (or the HTTP proxy), dropping any other.
  void Dial();
  void SocketConnected();
  void SocketRead();
  void SocketDisconnected();
  void SocketError(platform::SocketErrorPhase phase, int& code);
  // A request on a connection kept from the last answer, which its other side ended meanwhile
  // (closed or reset) before any of the answer came, never reached the gateway: it goes once more
  // on a new connection. False when that is not the case.
  bool ResendOnce();
  void Fail(TGatewayFailure failure);
  void Drop();
  void Restart();

  TProxySettings Proxy_;
  TProxyClientSocket Socket_;
  TSimpleTimer Timer_;
  Step Step_ = Step::Idle;
  bool Announced_ = false;  // OnConnecting has been raised
  std::string TargetHost_;  // the gateway of the request under way
  std::uint16_t TargetPort_ = 0;
  std::string Place_;       // host:port of the standing connection's far end ("" when none stands)
  bool Reusable_ = false;   // the standing connection may carry the next request
  bool Answered_ = false;   // it has carried an answer already
  bool MayResend_ = false;  // the request under way went on a connection kept from an answer
  std::string Request_;  // the request under way, for sending once connected (or once more)
  std::string Answer_;   // what has come of its answer
  TGatewayAnswerHead Head_;
};
