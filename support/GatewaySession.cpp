/*
 * Makes a two-way connection out of separate requests and answers. Send gathers bytes in
 * Outgoing_, and Pump turns them, or a due poll, into the next request once the client is free.
 * Answered takes the new place from the answer, hands its body on through Incoming_ and OnRead,
 * then pumps again or schedules a poll. Phase_ decides which request may go out, and is looked at
 * again after handlers that may have closed the session. Every ending passes through Stop, with
 * HandOverFarewell before it where the server may still hold the session.
 */
#include "support/GatewaySession.h"

#include <utility>

#include "platform/MainThread.h"
#include "support/GatewayFarewell.h"

TGatewaySession::TGatewaySession(TGatewaySettings settings) : Settings_(std::move(settings)) {
  PollTimer_.OnTimer = [this] {
    // The timer is made to fire once per SchedulePoll. PollDue_ keeps the poll pending if Pump
    // cannot send it at this moment.
    PollTimer_.SetEnabled(false);
    PollDue_ = true;
    Pump();
  };
}

TGatewaySession::~TGatewaySession() { HandOverFarewell(); }

void TGatewaySession::Open() {
  if (Phase_ != Phase::Idle) return;
  Phase_ = Phase::Connecting;
  Host_ = Settings_.GatewayHost;
  Port_ = Settings_.GatewayPort;
  Client_ = std::make_unique<TGatewayClient>(Settings_.Proxy, Settings_.TimeoutMs);
  Client_->OnConnecting = [this] {
    if (OnConnecting) OnConnecting();
  };
  Client_->OnConnected = [this] { ClientConnected(); };
  Client_->OnAnswer = [this](const TGatewayAnswerHead& head, std::string_view answer) { Answered(head, answer); };
  Client_->OnFailed = [this](const TGatewayFailure& failure) { Failed(failure); };
  Client_->Connect(Host_, Port_);
}

void TGatewaySession::Close() {
  // Read first, because Release clears it.
  bool wasConnected = Connected_;
  Release();
  if (wasConnected && OnDisconnect) OnDisconnect();
}

void TGatewaySession::Release() {
  bool wasConnected = Connected_;
  // HandOverFarewell has to run before Stop, which would clear the unsent commands and close the
  // client that the last request needs.
  std::string reason = Phase_ == Phase::Ending ? "the gateway ended the session"
                       : HandOverFarewell()     ? "closed, OUT sent in a last request"
                                                : "closed";
  Stop();
  // Cleared before OnClosed, so that a Send from the handler is refused.
  Connected_ = false;
  if (wasConnected && OnClosed) OnClosed(reason);
}

bool TGatewaySession::Send(std::string_view bytes) {
  if (!Connected_) return false;
  Outgoing_ += bytes;
  SchedulePump();
  return true;
}

std::string TGatewaySession::Receive() { return std::exchange(Incoming_, std::string()); }

void TGatewaySession::ClientConnected() {
  Phase_ = Phase::Opening;
  Connected_ = true;
  if (OnConnect) OnConnect();
  // Sends what OnConnect wrote without waiting for the posted pump, which then finds the client
  // busy or nothing to do. If the handler closed the session, Phase_ stops it here.
  Pump();
}

void TGatewaySession::Answered(const TGatewayAnswerHead& head, std::string_view answer) {
  // A copy, taken over only once the whole answer has been accepted.
  TGatewayPlace place{SessionId_, Host_, Port_};
  bool closes = false;
  std::string ends = ReadSessionAnswer(answer, head, place, closes);
  if (!ends.empty()) return End(ends);
  SessionId_ = place.SessionId;
  Host_ = place.Host;
  Port_ = place.Port;
  if (Phase_ == Phase::Opening) {
    Phase_ = Phase::Open;
    if (OnOpened) OnOpened();
    // The handler may have closed the session; its body is then not delivered.
    if (Phase_ != Phase::Open) return;
  }
  // Ended by the server: no OUT if the owner closes while it reads what came with the end.
  if (closes) Phase_ = Phase::Ending;
  std::string_view body = GatewayAnswerBody(answer, head);
  if (!body.empty()) {
    Incoming_ += body;
    if (OnRead) OnRead();
  }
  if (Phase_ == Phase::Ending) return End("the gateway ended the session");
  if (Phase_ != Phase::Open) return;  // the owner has closed it
  // A request with commands brings back the server's bytes as a poll does, so no poll is needed
  // first.
  if (!Outgoing_.empty()) return Pump();
  // A body suggests more is waiting: poll at once. Otherwise wait 250 ms after commands, 2000 ms
  // after an empty poll.
  SchedulePoll(!body.empty() ? 0 : RequestCarriedCommands_ ? SoonPollMs : PollMs);
}

void TGatewaySession::Failed(const TGatewayFailure& failure) {
  // The exchange failed on this side of the gateway, which may hold the session still.
  std::string reason = failure.Reason;
  if (HandOverFarewell()) reason += ", OUT sent in a last request";
  End(reason, failure.Phase, failure.Code);
}

void TGatewaySession::SchedulePump() {
  if (PumpPosted_) return;
  PumpPosted_ = true;
  // After the handler that wrote has returned: whatever it writes goes into one request.
  platform::PostToMainThread([weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->PumpPosted_ = false;
      self->Pump();
    }
  });
}

void TGatewaySession::Pump() {
  // Client_ is null once the farewell has taken it. While a request is under way nothing is lost:
  // Outgoing_ and PollDue_ stay set, and Answered looks at them again.
  if (!Client_ || Client_->Busy()) return;
  std::string query;
  if (Phase_ == Phase::Opening && SessionId_.empty()) {
    if (Outgoing_.empty()) return;  // the session opens with the first command
    query = GatewayOpenQuery(Settings_.Server, Settings_.Target);
  } else if (Phase_ == Phase::Open && !Outgoing_.empty()) {
    query = GatewaySessionQuery(SessionId_);
  } else if (Phase_ == Phase::Open && PollDue_) {
    query = GatewayPollQuery(SessionId_);
  } else {
    return;
  }
  PollTimer_.SetEnabled(false);
  PollDue_ = false;
  // Must be read before the exchange below empties Outgoing_.
  RequestCarriedCommands_ = !Outgoing_.empty();
  std::string body = std::exchange(Outgoing_, std::string());
  Client_->Send(Host_, Port_, query, body);
}

void TGatewaySession::SchedulePoll(std::int32_t delayMs) {
  if (delayMs == 0) {
    PollDue_ = true;
    return Pump();
  }
  PollTimer_.SetInterval(delayMs);
  PollTimer_.SetEnabled(true);
}

void TGatewaySession::End(const std::string& reason, platform::SocketErrorPhase phase, int error) {
  Stop();
  if (Connected_ && OnClosed) OnClosed(reason);
  if (error != 0 && OnError) OnError(phase, error);
  // An error ends a connection that stood, unless its handler has closed it already.
  if (Connected_) {
    Connected_ = false;
    if (OnDisconnect) OnDisconnect();
  }
}

bool TGatewaySession::HandOverFarewell() {
  // Not when nothing of the session has reached the server yet, or the server has ended it.
  bool held = Phase_ == Phase::Open || (Phase_ == Phase::Opening && Client_ && Client_->Busy());
  if (!held) return false;
  SendGatewayFarewell(std::move(Client_), {SessionId_, Host_, Port_}, std::exchange(Outgoing_, std::string()));
  return true;
}

void TGatewaySession::Stop() {
  // Incoming_ is left alone, so Receive still gives what arrived before the end.
  Phase_ = Phase::Ended;
  PollTimer_.SetEnabled(false);
  PollDue_ = false;
  Outgoing_.clear();
  if (Client_) Client_->Close();
}
