/*
 * Drives one chat's connection as a small state machine and searches the list of sessions. Socket
 * events move State to connecting and authenticating, the server's OK to the login makes it ready,
 * and a disconnect or an error takes it back to idle. Received bytes pass through HandleReceived,
 * which logs each item and gives it to Dispatch, and from there to the membership and message
 * handlers that raise the owner's events. Invitations and messages that State does not allow yet
 * wait in two queues for the Flush methods. When a connection ends, its participants return to the
 * invitation queue, so that a later connection can call them again.
 */
#include "switchboard/MsnSession.h"

#include <algorithm>

#include "config/Config.h"
#include "framing/LogMask.h"
#include "platform/CodePage.h"
#include "support/MsnUtils.h"
#include "support/Numbers.h"
#include "switchboard/MessageFormat.h"
#include "switchboard/PayloadPieces.h"

// The handlers capture this, which stays valid because the session owns Socket and can be neither
// copied nor assigned.
TMsnSession::TMsnSession() : Receiver_(ReceiveBuffer, MsgPayloadCommands) {
  Socket.OnConnecting = [this] { SocketConnecting(); };
  Socket.OnConnect = [this] { SocketConnected(); };
  Socket.OnDisconnect = [this] { SocketDisconnected(); };
  Socket.OnRead = [this] { HandleReceived(Socket.Receive()); };
  Socket.OnError = [this](platform::SocketErrorPhase, int& code) { SocketError(code); };
  Socket.OnNote = [this](const std::string& text) { Note(text); };
  ApplyConnectionSettings(Socket);
}

// A gateway session leaves its closing note while the log is still there.
TMsnSession::~TMsnSession() { Socket.ReleaseGateway(); }

// --- sending ---------------------------------------------------------------------------------

void TMsnSession::Log(std::string_view mark, std::string_view text) {
  if (!OnLog) return;
  std::string line(mark);
  line += '\t';
  line += text;
  OnLog(*this, line);
}

// Values go into command lines whose parts are separated by spaces and ended by CR LF, so a space
// or line break inside one would shift the parts after it or start another command. The note names
// only the kind of value, which keeps a rejected cookie out of the log.
bool TMsnSession::Sendable(std::string_view value, std::string_view what) {
  if (IsCommandToken(value)) return true;
  Note("Not sent: the " + std::string(what) + " is empty or holds a space or control byte");
  return false;
}

void TMsnSession::SendLine(const std::string& text) {
  if (Socket.Send(text)) LogSent(text);
}

void TMsnSession::LogSent(std::string_view text) {
  if (OnLog) OnLog(*this, SentLogLine(MaskSentSwitchboardLine(text, Masked_)));
}

void TMsnSession::ConnectSwitchboard(const std::string& address, std::int32_t port, const std::string& signInName,
                                     const std::string& cookie, const std::string& sessionId) {
  // The login data must be in place before Open: SocketConnected builds the USR or ANS line from
  // these fields.
  ServerAddress = address;
  ServerPort = port;
  User.SetSignInName(signInName);
  Cookie = cookie;
  SessionId = sessionId;
  Socket.Close();
  Socket.Address = ServerAddress;
  Socket.Host.clear();
  Socket.Port = static_cast<std::uint16_t>(ServerPort);
  Socket.Open();
}

void TMsnSession::SendMsg(const std::u16string& payload) {
  // Converted before queueing, since both the length in the MSG line and the limit in SendPayload
  // count UTF-8 bytes: an "é" is one UTF-16 unit but two bytes.
  std::string bytes = platform::Utf16ToUtf8(payload);
  if (State != StateReady || Members.Count() == 0) {
    PendingMessages.push_back(std::move(bytes));
    return;
  }
  // What waits goes first.
  FlushMessages();
  SendPayload(bytes);
}

void TMsnSession::SendPayload(const std::string& payload) {
  // Nearly every payload fits in one MSG: it goes as it is.
  if (payload.size() <= MaxPayloadBytes) return SendMsgCommand(payload);
  // With 162 bytes of header lines, each piece has room for 1500 bytes of body, so a body of 3200
  // bytes takes at least three MSG commands, each with its own transaction id.
  for (const std::string& piece : SplitPayload(payload, MaxPayloadBytes)) SendMsgCommand(piece);
}

// The announced length covers the payload alone, not the command line: 130 bytes sent first after
// the login give "MSG 1 U 130" and CR LF, then the 130 bytes.
void TMsnSession::SendMsgCommand(std::string_view payload) {
  // One write for the command and its payload, which the log shows as two lines.
  std::string message = "MSG " + std::to_string(++TrId) + " U " + std::to_string(payload.size()) + "\r\n";
  const std::size_t commandSize = message.size();
  message += payload;
  if (!Socket.Send(message)) return;
  LogSent(std::string_view(message).substr(0, commandSize));
  LogSent(payload);
}

void TMsnSession::Invite(const std::string& signInName) {
  if (!Sendable(signInName, "sign-in name to invite")) return;
  if (State != StateReady) {
    PendingInvites.push_back(signInName);
    return;
  }
  SendLine("CAL " + std::to_string(++TrId) + " " + signInName + "\r\n");
  // A contact called twice is listed once; the entry goes when they join or when the connection
  // ends.
  if (std::find(Called_.begin(), Called_.end(), signInName) == Called_.end()) Called_.push_back(signInName);
}

void TMsnSession::SendTyping() {
  if (State == StateReady) SendMsgCommand(TypingPayload(User.SignInName()));
}

void TMsnSession::FlushInvites() {
  if (State != StateReady) return;
  // The loop walks a list of its own because Invite appends to PendingInvites again if State is no
  // longer ready.
  std::vector<std::string> invites = std::move(PendingInvites);
  PendingInvites.clear();
  for (const std::string& name : invites) Invite(name);
}

void TMsnSession::FlushMessages() {
  if (State != StateReady || Members.Count() == 0) return;
  std::vector<std::string> pending = std::move(PendingMessages);
  PendingMessages.clear();
  for (const std::string& payload : pending) SendPayload(payload);
}

void TMsnSession::Activate() {
  // Set before the event, so a handler already sees the session as active. Nothing here checks for
  // an earlier activation: a second call raises OnActivate again.
  Active = true;
  if (OnActivate) OnActivate(*this);
}

void TMsnSession::Deactivate() {
  Active = false;
  if (OnDeactivate) OnDeactivate(*this);
}

// --- the socket's events ---------------------------------------------------------------------

void TMsnSession::SocketConnecting() {
  State = StateConnecting;
  Note("Connecting => " + Socket.Address + ":" + std::to_string(Socket.Port));
}

void TMsnSession::SocketConnected() {
  State = StateAuthenticating;
  // The login line carries id 0, which Dispatch looks for in the answer; the first command after
  // it gets 1.
  TrId = 0;
  Receiver_.Reset();
  const std::string& name = User.SignInName();
  // An empty session id is allowed, as it selects USR below; the name and the cookie must not be
  // empty.
  if (!Sendable(name, "sign-in name") || !Sendable(Cookie, "cookie") ||
      (!SessionId.empty() && !Sendable(SessionId, "session id"))) {
    Socket.Close();
    return;
  }
  if (SessionId.empty())
    SendLine("USR 0 " + name + " " + Cookie + "\r\n");
  else
    SendLine("ANS 0 " + name + " " + Cookie + " " + SessionId + "\r\n");
}

void TMsnSession::SocketDisconnected() {
  // Idle before EndMembership raises OnDeactivate, so an invitation or message the handler adds is
  // queued instead of written.
  State = StateIdle;
  Receiver_.Reset();
  Note("Disconnect");
  EndMembership();
}

void TMsnSession::SocketError(int& code) {
  Note("Socket Error #" + std::to_string(code));
  if (OnSessionError) OnSessionError(*this, ErrorSocket, code);
  code = 0;
  // An idle session has no membership to end, and returning here spares the owner an OnDeactivate.
  if (State == StateIdle) return;
  EndMembership();
  State = StateIdle;
}

void TMsnSession::EndMembership() {
  // Whoever was still in the chat, or still being called into it, is invited again when the user
  // next writes into it.
  std::vector<std::string> again;
  for (int i = 0; i < Members.Count(); ++i) again.push_back(Members.Items(i).SignInName());
  // Names already waiting keep their place and are not doubled: with Bob a member, Carol called
  // and Carol already pending, the queue becomes Carol, Bob. The members are cleared before
  // Deactivate, so its handler finds an empty list, and no OnMemberLeave is raised for them.
  again.insert(again.end(), Called_.begin(), Called_.end());
  Called_.clear();
  for (const std::string& name : again)
    if (std::find(PendingInvites.begin(), PendingInvites.end(), name) == PendingInvites.end())
      PendingInvites.push_back(name);
  Members.Clear();
  Deactivate();
}

// --- receiving -------------------------------------------------------------------------------

void TMsnSession::HandleReceived(std::string_view bytes) {
  bool bounded = Receiver_.Receive(bytes, [this](const TReceivedItem& item) {
    // Logged before it is handled, so the log shows an item ahead of whatever its handling sends.
    if (OnLog) OnLog(*this, Receiver_.LogLine(MaskReceivedSwitchboardItem(item.Raw, Masked_), item.Ascii));
    Dispatch(item);
  });
  if (!bounded) {
    Note(TItemReceiver::LimitNote());
    Socket.Close();
  }
}

void TMsnSession::Dispatch(const TReceivedItem& item) {
  const TTokens& tokens = item.Tokens;
  if (tokens.empty()) return;
  std::string_view command = tokens[0];
  // A command made of digits is a server error: "217 3" reports code 217. State stays as it is.
  if (IsDecimalNumber(command)) {
    if (auto code = ParseInteger(command); code && OnSessionError) OnSessionError(*this, ErrorServer, *code);
    return;
  }
  if ((command == "USR" || command == "ANS") && TokenAt(tokens, 1) == "0" && TokenAt(tokens, 2) == "OK") {
    // Must come before the calls below, since FlushInvites does nothing unless State is ready.
    // Without OpenWhenConnected, a session not yet active keeps its invitations queued.
    State = StateReady;
    if (MsnConfig.OpenWhenConnected) Activate();
    if (Active) FlushInvites();
    return;
  }
  if (command == "IRO" || command == "JOI" || command == "BYE") return HandleMembership(tokens);
  if (command == "MSG") return HandleMessage(item);
}

void TMsnSession::HandleMembership(const TTokens& tokens) {
  std::string_view command = tokens[0];
  if (command == "BYE") {
    int index = Members.IndexOf(TokenAt(tokens, 1));
    if (index >= 0) {
      // The event comes before Delete, while the member it refers to still exists. A BYE for
      // someone not in the list skips both, but still raises OnMembersChange.
      if (OnMemberLeave) OnMemberLeave(*this, Members.Items(index));
      Members.Delete(index);
    }
  } else {
    bool roster = command == "IRO";
    std::string name(TokenAt(tokens, roster ? 4 : 1));
    Called_.erase(std::remove(Called_.begin(), Called_.end(), name), Called_.end());
    TMsnMember& member = Members.Add(name);
    member.Name = DecodeName(TokenAt(tokens, roster ? 5 : 2));
    if (OnMemberJoin) OnMemberJoin(*this, member);
  }
  // IRO lines can arrive before the login's OK, while State is still authenticating; nothing is
  // sent then.
  if (Members.Count() > 0 && State == StateReady) FlushMessages();
  if (OnMembersChange) OnMembersChange(*this);
}

void TMsnSession::HandleMessage(const TReceivedItem& item) {
  std::string sender = LocalTextOrEmpty(TokenAt(item.Tokens, 1));
  std::u16string senderName = DecodeName(TokenAt(item.Tokens, 2));
  std::size_t lineEnd = item.Item.find("\r\n");
  std::string_view payload = lineEnd == std::string_view::npos ? std::string_view() : item.Item.substr(lineEnd + 2);
  // The first empty line parts header from body, and its four bytes belong to neither. Without
  // one, the whole payload counts as header and the body is empty.
  std::size_t gap = payload.find("\r\n\r\n");
  std::string header(payload.substr(0, gap));
  std::u16string body = gap == std::string_view::npos ? std::u16string() : DecodeUtf8Leniently(payload.substr(gap + 4));

  // Activated before OnMessage, so the owner can open the chat before it gets the text. The test
  // is for a missing host handle, not for Active, so an active session without a handle is
  // activated again.
  if (SessionHandle == 0 && OpensChat(ClassifyPayload(ParseHeaders(header), body))) Activate();
  if (Active) FlushInvites();
  if (OnMessage) OnMessage(*this, header, sender, senderName, body);
}

// --- the list --------------------------------------------------------------------------------

int TMsnSessionList::IndexOfHandle(std::uintptr_t handle) const {
  // Handle 0 matches a session the host has no handle for, so it does not identify a particular
  // chat.
  return IndexWhere([&](const TMsnSession& s) { return s.SessionHandle == handle; });
}

int TMsnSessionList::IndexOfTrId(std::int32_t trId, std::uintptr_t connectionHandle) const {
  return IndexWhere(
      [&](const TMsnSession& s) { return s.SwitchboardTrId == trId && s.SwitchboardConnection == connectionHandle; });
}

int TMsnSessionList::IndexOfSameContact(const TMsnSession& session) const {
  if (session.Members.Count() != 1) return -1;
  const std::string& contact = session.Members.Items(0).SignInName();
  return IndexWhere([&](const TMsnSession& other) {
    // Names are compared exactly, case included. For a session with Bob alone, another without
    // members matches if its queue holds just Bob, as EndMembership leaves it after a chat with
    // him ends; Bob and Carol queued together do not match.
    if (&other == &session || other.User.SignInName() != session.User.SignInName()) return false;
    if (other.Members.Count() == 1) return other.Members.Items(0).SignInName() == contact;
    return other.Members.Count() == 0 && other.PendingInvites.size() == 1 && other.PendingInvites[0] == contact;
  });
}
