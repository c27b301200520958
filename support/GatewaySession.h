// One connection carried by the messenger's HTTP gateway, with the events and calls of a TCP
// connection: OnConnecting and OnConnect as the connection to the gateway (or its proxy) stands,
// bytes written go out whole and in order as bodies of requests, one request outstanding at a time,
// and what the server sends comes back as OnRead. The first request opens the gateway's session
// with the first command; the others carry what was written meanwhile, or poll: at once after the
// server sent something, soon after a request that carried commands, else every two seconds. An
// answer other than 200, without X-MSN-Messenger or with Session=close, and a connection that ends
// mid-answer end the connection as a disconnect; socket errors and a gateway that does not answer
// in time end it as errors do (then OnDisconnect, unless the handler closed it).
//
// Closing, or freeing, a session the server holds sends OUT in a last request, which goes on by
// itself (GatewayFarewell.h): there is no TCP connection whose end the server would see.
//
// Main thread only. Owned through a shared_ptr (its posted work holds a weak one). No handler may
// free the session that raised it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/GatewayClient.h"
#include "support/GatewayHttp.h"
#include "support/ProxyClientSocket.h"
#include "support/SimpleTimer.h"

struct TGatewaySettings {
  TGatewayServer Server = TGatewayServer::Notification;
  std::string Target;  // the server behind the gateway: host, or host:port, fit for a query
  std::string GatewayHost;
  std::uint16_t GatewayPort = 80;
  TProxySettings Proxy;
  std::int32_t TimeoutMs = 30000;  // for a connect and for each arrival of an answer
};

class TGatewaySession : public std::enable_shared_from_this<TGatewaySession> {
 public:
  static constexpr std::int32_t PollMs = 2000;
  static constexpr std::int32_t SoonPollMs = 250;  // after a request that carried commands

  explicit TGatewaySession(TGatewaySettings settings);
  // Hands the last request of a session the server holds over; raises nothing.
  ~TGatewaySession();
  TGatewaySession(const TGatewaySession&) = delete;
  TGatewaySession& operator=(const TGatewaySession&) = delete;

  std::function<void()> OnConnecting;
  std::function<void()> OnConnect;  // the first command written now opens the session
  std::function<void()> OnDisconnect;
  std::function<void()> OnRead;
  std::function<void(platform::SocketErrorPhase phase, int& code)> OnError;
  std::function<void()> OnOpened;                              // the gateway's first answer
  std::function<void(const std::string& reason)> OnClosed;     // the session has ended

  // Once per object.
  void Open();
  // Ends the connection: OnDisconnect before it returns, if Connected.
  void Close();
  // Ends it as Close does but raises only OnClosed: for an owner that lets it go without events.
  void Release();
  bool Connected() const { return Connected_; }
  // False (nothing taken) when no connection stands.
  bool Send(std::string_view bytes);
  // Everything the server has sent that the owner has not taken yet.
  std::string Receive();

 private:
  enum class Phase { Idle, Connecting, Opening, Open, Ending, Ended };

  void ClientConnected();
  void Answered(const TGatewayAnswerHead& head, std::string_view answer);
  void Failed(const TGatewayFailure& failure);
  void SchedulePump();
  void Pump();
  void SchedulePoll(std::int32_t delayMs);
  // The connection ends from the far side; error 0 as a disconnect.
  void End(const std::string& reason, platform::SocketErrorPhase phase = platform::SocketPhaseGeneral, int error = 0);
  // True when the server held the session, which now gets its OUT.
  bool HandOverFarewell();
  void Stop();

  TGatewaySettings Settings_;
  std::unique_ptr<TGatewayClient> Client_;
  TSimpleTimer PollTimer_;
  Phase Phase_ = Phase::Idle;
  bool Connected_ = false;
  bool PumpPosted_ = false;
  bool PollDue_ = false;
  bool RequestCarriedCommands_ = false;
  std::string Host_;  // where requests go: the gateway, then the address its answers name
  std::uint16_t Port_ = 80;
  std::string SessionId_;
  std::string Outgoing_;  // written, not yet in a request
  std::string Incoming_;  // received, not yet taken
};
