// The connection that the notification client and a switchboard session run their command lines
// on: a TCP connection through TProxyClientSocket, or one carried by the messenger's HTTP gateway
// (TGatewaySession), which gives the same events, phases and codes. The gateway is used always,
// never, or only once the direct connection has failed to connect (a proxy's refusal, or no
// connection within the gateway's time-out, included). Its sessions leave one note each in the
// log as they open and close, the SessionID hidden. Main thread only; no handler may free the
// socket that raised it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/ProxySettings.h"
#include "support/GatewayHttp.h"
#include "support/GatewaySession.h"
#include "support/ProxyClientSocket.h"
#include "support/SimpleTimer.h"

class TCommandSocket {
 public:
  explicit TCommandSocket(TGatewayServer server);
  // An open connection ends without any event (a gateway session the server holds still gets its
  // OUT).
  ~TCommandSocket();
  TCommandSocket(const TCommandSocket&) = delete;
  TCommandSocket& operator=(const TCommandSocket&) = delete;

  std::string Address;  // target as dotted IPv4 text
  std::string Host;     // target host name; wins over Address when both are set
  std::uint16_t Port = 0;
  TProxySettings Proxy;    // for every connection, the gateway's included
  TGatewayChoice Gateway;  // never the gateway, unless set

  std::function<void()> OnConnecting;  // the hop dialled is resolved; its TCP connect starts
  std::function<void()> OnConnect;
  std::function<void()> OnDisconnect;  // only after OnConnect
  std::function<void()> OnRead;        // only after OnConnect
  std::function<void(platform::SocketErrorPhase phase, int& code)> OnError;
  std::function<void(const std::string& text)> OnNote;  // for the connection's log

  // Dials the target (or the gateway), as TProxyClientSocket::Open does.
  void Open();
  // Ends the connection (OnDisconnect before it returns, if Connected) or abandons the attempt.
  void Close();
  // For an owner about to let the connection go without events: a gateway session ends now with
  // only its closing note (and its last OUT); a TCP connection is left for Close or the
  // destructor to end silently.
  void ReleaseGateway();
  bool Connected() const;
  // Takes all the bytes, in order; false (nothing taken) when no connection stands.
  bool Send(std::string_view bytes);
  // Every byte received and not yet taken ("" when none).
  std::string Receive();
  // The connection now standing, or the last one, went through the gateway.
  bool ThroughGateway() const { return Gateway_ != nullptr; }

 private:
  void OpenDirect();
  void OpenGateway();
  void DirectError(platform::SocketErrorPhase phase, int& code);
  void FallBack(const std::string& why);
  static void Raise(const std::function<void()>& event);
  void Note(const std::string& text);
  // The target as the gateway's query names it; "" when it cannot stand there.
  std::string GatewayTarget() const;

  const TGatewayServer Server_;
  TProxyClientSocket Direct_;
  std::shared_ptr<TGatewaySession> Gateway_;
  TSimpleTimer FallbackTimer_;  // the direct attempt's time, when the gateway may follow
};

// The proxy and the gateway as the settings name them now.
void ApplyConnectionSettings(TCommandSocket& socket);
