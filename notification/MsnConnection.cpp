// The connection's skeleton: its sockets, the sign-in, the receive path and the dispatch table.
#include "notification/MsnConnection.h"

#include <cstdio>

#include "config/Config.h"
#include "framing/Framing.h"
#include "framing/LogMask.h"
#include "notification/PassportLogin.h"
#include "platform/MainThread.h"
#include "support/MsnUtils.h"
#include "support/Numbers.h"

namespace {

// The notification server also sends "NOT <length>" notices, framed like MSG and skipped.
constexpr TPayloadCommand NotificationPayloadCommands[] = {{"MSG", 3}, {"NOT", 1}};

// Already several tokens: it goes into the CVR line whole, between the transaction id and the
// sign-in name, so its spaces are field separators and it does not pass through Sendable.
constexpr char kClientVersion[] = "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS";

}  // namespace

// ReceiveBuffer is declared before Receiver_, so it is already constructed when the receiver is
// given it; keep that member order.
TMsnConnection::TMsnConnection() : Receiver_(ReceiveBuffer, NotificationPayloadCommands) { CreateSocket(); }

TMsnConnection::~TMsnConnection() {
  ForwardList.Clear();
  ReverseList.Clear();
  AllowList.Clear();
  BlockList.Clear();
  Groups.Clear();
  // Closes without events; a gateway session leaves its note.
  ClientSocket->ReleaseGateway();
  ClientSocket.reset();
}

void TMsnConnection::CreateSocket() {
  ClientSocket = std::make_unique<TCommandSocket>(TGatewayServer::Notification);
  TCommandSocket* socket = ClientSocket.get();
  // A replaced socket may still report its own end; only the current one speaks for us.
  auto current = [this, socket] { return socket == ClientSocket.get(); };
  socket->OnConnecting = [this, socket, current] {
    if (current()) SocketConnecting(*socket);
  };
  socket->OnConnect = [this, current] {
    if (current()) SocketConnected();
  };
  socket->OnDisconnect = [this, current] {
    if (current()) SocketDisconnected();
  };
  socket->OnRead = [this, socket, current] {
    if (current()) HandleReceived(socket->Receive());
  };
  socket->OnError = [this, socket, current](platform::SocketErrorPhase, int& code) {
    if (current()) SocketError(*socket, code);
  };
  socket->OnNote = [this, current](const std::string& text) {
    if (current()) Note(text);
  };
  ApplyConnectionSettings(*socket);
}

void TMsnConnection::Log(std::string_view mark, std::string_view text) {
  if (!OnLog) return;
  std::string line(mark);
  line += '\t';
  line += text;
  OnLog(*this, line);
}

// Guards values that are pasted into space-separated command lines: a space would shift the fields
// after it and a line break would start a second command. Callers test before NextTrId, so a
// refused value uses up no transaction id.
bool TMsnConnection::Sendable(std::string_view value, std::string_view what) {
  if (IsCommandToken(value)) return true;
  Note("Not sent: the " + std::string(what) + " is empty or holds a space or control byte");
  return false;
}

void TMsnConnection::ClearLists() {
  ForwardList.Clear();
  ReverseList.Clear();
  AllowList.Clear();
  BlockList.Clear();
  Groups.Clear();
}

bool TMsnConnection::SendLine(const std::string& line) {
  if (!ClientSocket->Send(line)) return false;
  if (OnLog) OnLog(*this, SentLogLine(MaskSentLine(line, Masked_)));
  return true;
}

void TMsnConnection::ForgetRequests() {
  AwaitedSwitchboards_.Clear();
  AwaitedUrls_.Clear();
}

// --- sign-in and the socket's events ---------------------------------------------------------

void TMsnConnection::SignIn(const std::string& signInName, const std::string& password, TMsnStatus status,
                            const std::u16string& name) {
  DisconnectReason = ReasonOther;
  State = StateConnecting;
  ClearLists();
  for (TMsnMemberList* list : {&ForwardList, &ReverseList, &AllowList, &BlockList}) list->Synchronized = false;
  User.SetSignInName(signInName);
  User.Password = password;
  User.Status = status;
  User.Name = name;
  ClientSocket->Close();
  if (!Sendable(signInName, "sign-in name")) {
    State = StateDisconnected;
    if (OnDisconnected) OnDisconnected(*this, ReasonOther);
    return;
  }
  State = StateConnecting;
  // Every sign-in tries the route the settings name afresh.
  ClientSocket->Gateway = ConfiguredGateway();
  ClientSocket->Address.clear();
  ClientSocket->Host = ServerHost;
  ClientSocket->Port = static_cast<std::uint16_t>(ServerPort);
  ClientSocket->Open();
}

void TMsnConnection::SocketConnecting(TCommandSocket& socket) {
  State = StateConnecting;
  const std::string& target = socket.Host.empty() ? socket.Address : socket.Host;
  Note("Connecting => " + target + ":" + std::to_string(socket.Port));
}

void TMsnConnection::SocketConnected() {
  DisconnectReason = ReasonOther;
  State = StateSigningIn;
  TrId = 0;
  ForgetRequests();
  Receiver_.Reset();
  SendLine("VER 0 MSNP8 CVR0\r\n");
}

void TMsnConnection::SocketDisconnected() {
  State = StateDisconnected;
  Receiver_.Reset();
  ForgetRequests();
  Note("Disconnect");
  ClearLists();
  if (OnDisconnected) OnDisconnected(*this, DisconnectReason);
}

void TMsnConnection::SocketError(TCommandSocket& socket, int& code) {
  Note("Socket Error #" + std::to_string(code));
  if (OnConnectionError) OnConnectionError(*this, ErrorSocket, code);
  code = 0;
  socket.Close();
  ForgetRequests();
  if (State != StateDisconnected) {
    State = StateDisconnected;
    DisconnectReason = ReasonOther;
    if (OnDisconnected) OnDisconnected(*this, ReasonOther);
  }
}

// Drives the sign-in one step per answer. The id echoed by the server selects the next command: 0
// answers VER and brings CVR, 1 answers CVR and brings USR, 2 carries the Passport challenge, 3
// the verdict on the ticket. Sending any extra numbered command during sign-in would shift these
// ids. A redirect can take the place of an answer, so XFR is tested first.
void TMsnConnection::HandleSignIn(const TTokens& tokens) {
  if (tokens[0] == "XFR") {
    FollowRedirect(std::string(TokenAt(tokens, 3)));
    return;
  }
  std::optional<std::int32_t> id = ParseInteger(TokenAt(tokens, 1));
  if (!id) return;
  switch (*id) {
    case 0:
      if (Sendable(User.SignInName(), "sign-in name"))
        SendLine("CVR " + std::to_string(NextTrId()) + " " + kClientVersion + " " + User.SignInName() + "\r\n");
      break;
    case 1:
      if (Sendable(User.SignInName(), "sign-in name"))
        SendLine("USR " + std::to_string(NextTrId()) + " TWN I " + User.SignInName() + "\r\n");
      break;
    case 2:
      AnswerPassport(TokenAt(tokens, 4));
      break;
    case 3:
      CompleteSignIn(tokens);
      break;
    default:
      break;
  }
}

void TMsnConnection::FollowRedirect(const std::string& address) {
  // As the old servers cut it: no colon leaves no host (the dial then fails as unaddressed).
  std::size_t colon = address.find(':');
  std::string host = colon == std::string::npos ? std::string() : address.substr(0, colon);
  std::int32_t port = colon == std::string::npos ? ServerPort : IntegerOr(address.substr(colon + 1), ServerPort);
  DisconnectReason = ReasonRedirected;
  ClientSocket->Close();
  // The notification server is reached the way the dispatch server was.
  bool throughGateway = ClientSocket->ThroughGateway();
  // This runs inside the old socket's own read event: free it only once that has returned.
  std::shared_ptr<TCommandSocket> old(std::move(ClientSocket));
  platform::PostToMainThread([old] {});
  CreateSocket();
  ClientSocket->Gateway.Use = throughGateway ? TGatewayUse::Always : TGatewayUse::Never;
  ClientSocket->Address = host;
  ClientSocket->Host.clear();
  ClientSocket->Port = static_cast<std::uint16_t>(port);
  State = StateConnecting;
  ClientSocket->Open();
}

// Text holds the ticket on success and otherwise material for the log, which is masked first.
// Sendable notes its own refusal, so only a failed exchange is logged here. Either failure closes
// the connection.
void TMsnConnection::AnswerPassport(std::string_view challenge) {
  TPassportResult result =
      RunPassportExchange(LoginUrl, MsnConfig.NexusHost, User.SignInName(), User.Password, challenge,
                          MsnConfig.PassportTimeout);
  if (result.Success && Sendable(result.Text, "Passport ticket")) {
    SendLine("USR " + std::to_string(NextTrId()) + " TWN S " + result.Text + "\r\n");
    return;
  }
  if (!result.Success) Log("", MaskPassportHeaders(result.Text));
  ClientSocket->Close();
}

void TMsnConnection::CompleteSignIn(const TTokens& tokens) {
  if (tokens[0] != "USR" || TokenAt(tokens, 2) != "OK") {
    ClientSocket->Close();
    return;
  }
  State = StateSignedIn;
  SendLine("SYN " + std::to_string(NextTrId()) + " 0\r\n");
  // Until the assignment below, User.Name and User.Status hold what SignIn was asked for. Both
  // must be sent before they are overwritten with the server's name and the offline status.
  if (!User.Name.empty()) ChangeName(User.SignInName(), User.Name);
  ChangeStatus(User.Status);
  User.Name = DecodeName(TokenAt(tokens, 4));
  User.Status = StatusOffline;  // until the CHG answer
  if (OnSignedIn) OnSignedIn(*this);
}

// --- receiving -------------------------------------------------------------------------------

void TMsnConnection::HandleReceived(std::string_view bytes) {
  bool bounded = Receiver_.Receive(
      bytes,
      [this](const TReceivedItem& item) {
        if (OnLog) OnLog(*this, Receiver_.LogLine(MaskReceivedItem(item.Raw, item.Tokens, Masked_), item.Ascii));
        Dispatch(item.Item, item.Tokens);
      },
      [this](const TReceivedItem& item) { ForeseePresence(item.Tokens); });
  if (!bounded) {
    Note(TItemReceiver::LimitNote());
    ClientSocket->Close();
  }
}

void TMsnConnection::Dispatch(std::string_view item, const TTokens& tokens) {
  if (tokens.empty()) return;
  std::string_view command = tokens[0];
  switch (CommandCode(command)) {
    case CommandCode("OUT"):
      if (TokenAt(tokens, 1) == "OTH") {
        DisconnectReason = ReasonSignedInElsewhere;
        return;
      }
      if (TokenAt(tokens, 1) == "SSD") {
        DisconnectReason = ReasonServerMaintenance;
        return;
      }
      break;
    case CommandCode("CHG"):
    case CommandCode("NLN"):
    case CommandCode("FLN"):
    case CommandCode("ILN"):
      return HandlePresence(tokens);
    case CommandCode("REA"):
      return HandleNameAnswer(tokens);
    case CommandCode("MSG"):
      return HandleMessage(item);
    case CommandCode("NOT"):
      return;
    case CommandCode("RNG"):
      return HandleRing(tokens);
    case CommandCode("XFR"):
      if (TokenAt(tokens, 2) == "SB") return HandleSwitchboardAnswer(tokens);
      break;
    case CommandCode("SYN"):
      return HandleSyn(tokens);
    case CommandCode("LST"):
      return HandleLst(tokens);
    case CommandCode("ADD"):
      return HandleAdd(tokens);
    case CommandCode("REM"):
      return HandleRem(tokens);
    case CommandCode("LSG"):
      if (TokenAt(tokens, 4) != "0") return HandleGroup(tokens);
      break;
    case CommandCode("ADG"):
    case CommandCode("REG"):
    case CommandCode("RMG"):
      return HandleGroup(tokens);
    case CommandCode("GTC"):
    case CommandCode("BLP"):
      return HandlePrivacy(tokens);
    case CommandCode("CHL"):
      return HandleChallenge(tokens);
    case CommandCode("URL"):
      return HandleUrl(tokens);
    default:
      // No command of letters is a number: a server error, however many digits it has.
      if (IsDecimalNumber(command)) return HandleServerError(tokens);
  }
  if (State != StateSignedIn) HandleSignIn(tokens);
}

// The rarer answers, each in a function of its own: the dispatch of the frequent ones stays light.

void TMsnConnection::HandleRing(const TTokens& tokens) {
  auto text = [&tokens](int index) { return std::string(TokenAt(tokens, index)); };
  if (OnRing) OnRing(*this, text(1), text(2), text(4), text(5), DecodeName(TokenAt(tokens, 6)));
}

void TMsnConnection::HandleSwitchboardAnswer(const TTokens& tokens) {
  std::optional<std::int32_t> id = ParseInteger(TokenAt(tokens, 1));
  if (id && AwaitedSwitchboards_.Take(*id) && OnSwitchboard)
    OnSwitchboard(*this, *id, std::string(TokenAt(tokens, 3)), std::string(TokenAt(tokens, 5)));
}

void TMsnConnection::HandleServerError(const TTokens& tokens) {
  // A request refused is answered: nothing more comes for it.
  if (auto id = ParseInteger(TokenAt(tokens, 1))) {
    AwaitedSwitchboards_.Take(*id);
    AwaitedUrls_.Take(*id);
  }
  if (auto code = ParseInteger(tokens[0]); code && OnConnectionError) OnConnectionError(*this, ErrorServer, *code);
}
