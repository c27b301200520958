// The chat half of the plug-in: the host's session services, the notification server's
// switchboard answers and invitations, and what the sessions tell the host.
#include <chrono>

#include "config/Config.h"
#include "contacts/MsnStatus.h"
#include "platform/CodePage.h"
#include "plugin/MsnPluginMain.h"
#include "resources/StringTable.h"
#include "support/FormatText.h"
#include "support/Numbers.h"
#include "support/SignInName.h"
#include "switchboard/MessageFormat.h"

namespace {

// Host session states (key 1001).
constexpr std::int32_t SessionEnded = 0, SessionShown = 1, SessionSettingUp = 2;

// TypingSince is set again by each further notice, so the span runs from the latest one.
constexpr auto TypingExpiry = std::chrono::seconds(5);

struct THostPort {
  std::string Host;
  std::int32_t Port;
};

// A switchboard address as the notification server writes it, "host:port".
THostPort SplitAddress(const std::string& address) {
  // The first colon divides the two: "host:1863" gives "host" and 1863, while "host" alone or
  // "host:abc" gets the configured MsnPort.
  std::size_t colon = address.find(':');
  if (colon == std::string::npos) return {address, MsnConfig.MsnPort};
  std::string port = address.substr(colon + 1);
  return {address.substr(0, colon), IsDecimalNumber(port) ? IntegerOr(port, MsnConfig.MsnPort) : MsnConfig.MsnPort};
}

// Compares the lower-case forms, so a sign-in name typed with capitals still counts as the same
// account.
bool SameAccount(std::string_view a, std::string_view b) { return LowerCaseSignInName(a) == LowerCaseSignInName(b); }

// A chat reaches its switchboard the way its account reached the notification server.
void TakeAccountRoute(TMsnSession& session, const TMsnConnection& connection) {
  session.Socket.Gateway.Use = connection.ClientSocket->ThroughGateway() ? TGatewayUse::Always : TGatewayUse::Never;
}

// Clears the same handlers that AssignSessionEvents sets. A handler added there must be cleared
// here too, or a removed session would still call into the plug-in.
void DetachEvents(TMsnSession& session) {
  session.OnActivate = nullptr;
  session.OnDeactivate = nullptr;
  session.OnLog = nullptr;
  session.OnSessionError = nullptr;
  session.OnMembersChange = nullptr;
  session.OnMessage = nullptr;
  session.OnMemberJoin = nullptr;
  session.OnMemberLeave = nullptr;
}

}  // namespace

// --- the host's services ---------------------------------------------------------------------

TMsnSession* TMsnPluginMain::FindSession(TKivWord handle, std::intptr_t& position) const {
  // 0 is no host session, even for a session the host has not been shown yet.
  int index = handle == 0 ? -1 : Sessions.IndexOfHandle(handle);
  // Positions count from 1, so the index -1 of a failed search becomes 0, the answer the services
  // give the host for an unknown handle.
  position = index + 1;
  return index < 0 ? nullptr : &Sessions.Items(index);
}

std::intptr_t TMsnPluginMain::SessionOpen(TKivWord connectionHandle, TKivWord request) {
  std::intptr_t position;
  TMsnConnection* connection = FindConnection(connectionHandle, position);
  if (!connection || !Running()) return 0;
  std::string contact = CopyHostString(HostRecord<TKivSessionRequest>(request).SignInName);
  const TMsnMember* listed = connection->ForwardList.Find(contact);
  int refusal = 0;
  if (SameAccount(contact, connection->User.SignInName()))
    refusal = resources::IDS_CANNOT_MESSAGE_SELF;
  else if (connection->User.Status == StatusHidden)
    refusal = resources::IDS_CANNOT_MESSAGE_INVISIBLE;
  else if (listed && (listed->Status == StatusOffline || listed->Status == StatusHidden))
    refusal = resources::IDS_CANNOT_MESSAGE_OFFLINE;
  if (refusal) {
    Notify(resources::LoadText(refusal), 0, nullptr, 0);
    return 0;
  }

  auto handle = static_cast<TKivWord>(CallServiceByName("System/Session/Create", connectionHandle, 0));
  if (handle == 0) return 0;
  Info->SetSessionInt(handle, KivKey::SessionState, SessionSettingUp);
  TMsnSession& session = Sessions.Add();
  session.User.Assign(connection->User);
  session.SessionHandle = handle;
  RequestSwitchboard(session);
  AssignSessionEvents(session);
  session.Invite(contact);
  UpdateSessionCaption(session);
  CallServiceByName("System/Session/Members/Add", handle, reinterpret_cast<TKivWord>(contact.c_str()));
  Info->SetSessionMemberText(handle, contact, KivKey::SessionMemberName, platform::AnsiToUtf16(contact));
  Info->SetSessionMemberInt(handle, contact, KivKey::SessionMemberStatus, 0);
  return static_cast<std::intptr_t>(handle);
}

// Detaches and closes the chat before the host deletes its session, so no handler can address a
// deleted handle. The answer is the position the session had before its removal.
std::intptr_t TMsnPluginMain::SessionClose(TKivWord handle) {
  std::intptr_t position;
  TMsnSession* session = FindSession(handle, position);
  if (!session) return 0;
  RemoveSession(*session);
  CallServiceByName("System/Session/Delete", handle, 0);
  return position;
}

// A found session answers its position even when the user's own account was named and only a
// notice is shown.
std::intptr_t TMsnPluginMain::SessionInviteMember(TKivWord handle, const std::string& signInName) {
  std::intptr_t position;
  TMsnSession* session = FindSession(handle, position);
  if (!session) return 0;
  if (SameAccount(signInName, session->User.SignInName()))
    Notify(resources::LoadText(resources::IDS_CANNOT_MESSAGE_SELF), 0, nullptr, 0);
  else
    session->Invite(signInName);
  return position;
}

std::intptr_t TMsnPluginMain::SessionSendMessage(TKivWord handle, TKivWord message) {
  std::intptr_t position;
  TMsnSession* session = FindSession(handle, position);
  if (!session) return 0;
  const auto& record = HostRecord<TKivMessageInfo>(message);
  // The host always hands a font over; a record without one reads as a font of no settings.
  static const TKivFontInfo noFont{0, nullptr, -1, -1, -1, -1, 0};
  SendSessionMessage(*session, BuildMessagePayload(CopyHostString(record.Text), record.Font ? *record.Font : noFont));
  return position;
}

// With typing notices switched off the answer is 0 without a search. Otherwise FindSession sets
// position in both cases, 0 for an unknown handle.
std::intptr_t TMsnPluginMain::SessionBeginTyping(TKivWord handle) {
  if (!MsnConfig.NotifyTyping) return 0;
  std::intptr_t position;
  if (TMsnSession* session = FindSession(handle, position)) session->SendTyping();
  return position;
}

void TMsnPluginMain::SendSessionMessage(TMsnSession& session, const std::u16string& payload) {
  session.SendMsg(payload);
  if (session.State == TMsnSession::StateReady) {
    // Everybody has left: invite again whoever the window still shows; the message follows.
    if (session.Members.Count() == 0) session.FlushInvites();
    return;
  }
  if (session.State != TMsnSession::StateIdle) return;
  // The switchboard has ended, or was never reached: ask for a new one.
  RequestSwitchboard(session);
  if (Running()) Info->SetSessionInt(session.SessionHandle, KivKey::SessionState, SessionSettingUp);
}

void TMsnPluginMain::RequestSwitchboard(TMsnSession& session) {
  if (SwitchboardRequested(session)) return;
  // Only a signed-in connection may be asked: during a sign-in the request would take the id that
  // the sign-in's next step expects. The sign-in asks for what waits (ConnectionSignedIn).
  int index = Connections.IndexOfAccount(session.User.SignInName());
  if (index < 0 || Connections.Items(index).State != TMsnConnection::StateSignedIn) return;
  TMsnConnection& connection = Connections.Items(index);
  session.SwitchboardTrId = connection.RequestSwitchboard();
  session.SwitchboardConnection = connection.ConnectionHandle;
}

bool TMsnPluginMain::SwitchboardRequested(const TMsnSession& session) const {
  if (session.SwitchboardTrId == 0) return false;
  int index = Connections.IndexOfHandle(session.SwitchboardConnection);
  return index >= 0 && Connections.Items(index).AwaitsSwitchboard(session.SwitchboardTrId);
}

std::u16string TMsnPluginMain::SessionCaption(const TMsnSession& session) const {
  std::u16string caption;
  for (int i = 0; i < session.Members.Count(); ++i) {
    if (!caption.empty()) caption += u", ";
    caption += session.Members.Items(i).Name;
  }
  if (caption.empty()) caption = u"MSNP8(" + platform::AnsiToUtf16(std::to_string(Sessions.IndexOf(session))) + u")";
  return caption;
}

void TMsnPluginMain::UpdateSessionCaption(TMsnSession& session) {
  if (Running()) Info->SetSessionText(session.SessionHandle, KivKey::SessionCaption, SessionCaption(session));
}

// --- the notification server's part ----------------------------------------------------------

void TMsnPluginMain::ConnectionSwitchboard(TMsnConnection& connection, std::int32_t trId, const std::string& address,
                                           const std::string& cookie) {
  // Ids start again with every connection: an answer is for the session that awaits it on this
  // connection, and only once.
  int index = trId > 0 ? Sessions.IndexOfTrId(trId, connection.ConnectionHandle) : -1;
  if (index < 0) return;
  TMsnSession& session = Sessions.Items(index);
  session.SwitchboardTrId = 0;
  session.SwitchboardConnection = 0;
  THostPort target = SplitAddress(address);
  TakeAccountRoute(session, connection);
  session.ConnectSwitchboard(target.Host, target.Port, session.User.SignInName(), cookie, "");
}

void TMsnPluginMain::ConnectionSignedIn(TMsnConnection& connection) {
  // What was written into a chat while the account was signed out, or a chat opened then, goes on
  // now. A chat whose switchboard ended waits, as ever, until the user writes again.
  for (int i = 0; i < Sessions.Count(); ++i) {
    TMsnSession& session = Sessions.Items(i);
    bool waiting = !session.PendingMessages.empty() || session.ServerAddress.empty();
    if (session.State == TMsnSession::StateIdle && waiting && session.User.SignInName() == connection.User.SignInName())
      RequestSwitchboard(session);
  }
}

void TMsnPluginMain::ConnectionRing(TMsnConnection& connection, const std::string& sessionId,
                                    const std::string& address, const std::string& cookie) {
  THostPort target = SplitAddress(address);
  TMsnSession& session = Sessions.Add();
  session.User.Assign(connection.User);
  AssignSessionEvents(session);
  TakeAccountRoute(session, connection);
  session.ConnectSwitchboard(target.Host, target.Port, connection.User.SignInName(), cookie, sessionId);
}

// --- what the sessions tell the host -------------------------------------------------------

void TMsnPluginMain::AssignSessionEvents(TMsnSession& session) {
  session.OnActivate = [this](TMsnSession& s) { SessionActivate(s); };
  session.OnDeactivate = [this](TMsnSession& s) { SessionDeactivate(s); };
  session.OnMemberJoin = [this](TMsnSession& s, TMsnMember& m) { SessionMemberJoin(s, m); };
  session.OnMemberLeave = [this](TMsnSession& s, TMsnMember& m) { SessionMemberLeave(s, m); };
  session.OnMembersChange = [this](TMsnSession& s) { UpdateSessionCaption(s); };
  session.OnMessage = [this](TMsnSession& s, const std::string& header, const std::string& sender,
                             const std::u16string& senderName,
                             const std::u16string& body) { SessionMessage(s, header, sender, senderName, body); };
  session.OnLog = [this](TMsnSession&, const std::string& line) {
    if (Running()) LogLine(line);
  };
  session.OnSessionError = [this](TMsnSession&, std::uint8_t kind, std::int32_t code) {
    if (Running()) ShowError(kind, code);
  };
}

// Three cases in order: the session already has a window, it takes over the window of an earlier
// chat, or it gets a new one.
void TMsnPluginMain::SessionActivate(TMsnSession& session) {
  if (!Running()) return;
  // A handle is already there when the host opened the chat through SessionOpen, or when an old
  // window got a new switchboard. Its members are reported by SessionMemberJoin.
  if (session.SessionHandle != 0) {
    Info->SetSessionInt(session.SessionHandle, KivKey::SessionState, SessionShown);
    return;
  }
  // Must be tried before a host session is created, or the same contact would get a second window.
  if (TakeOverSameContact(session)) return;
  int index = Connections.IndexOfAccount(session.User.SignInName());
  auto handle = index < 0 ? TKivWord(0)
                          : static_cast<TKivWord>(CallServiceByName("System/Session/Create",
                                                                    Connections.Items(index).ConnectionHandle, 0));
  // Without the account's connection or a host session the chat cannot be shown, so it is dropped.
  if (handle == 0) {
    RemoveSession(session);
    return;
  }
  // ShowSessionMembers addresses the host by this handle, so it has to be stored first.
  session.SessionHandle = handle;
  ShowSessionMembers(session);
}

// A contact who calls back lands in the window already open for them.
bool TMsnPluginMain::TakeOverSameContact(TMsnSession& session) {
  if (session.Members.Count() != 1) return false;
  int index = Sessions.IndexOfSameContact(session);
  if (index < 0) return false;
  TMsnSession& earlier = Sessions.Items(index);
  if (earlier.SessionHandle == 0) return false;
  session.SessionHandle = earlier.SessionHandle;
  // What the user wrote into that window and is still waiting goes out through this chat.
  session.PendingMessages.insert(session.PendingMessages.begin(), earlier.PendingMessages.begin(),
                                 earlier.PendingMessages.end());
  HandOverFileSessions(earlier, &session);
  RemoveSession(earlier);
  ShowSessionMembers(session);
  session.FlushMessages();
  return true;
}

// Reports the whole member list for a session that has just received its handle, setting the state
// to shown only after the last member is in.
void TMsnPluginMain::ShowSessionMembers(TMsnSession& session) {
  TKivWord handle = session.SessionHandle;
  Info->SetSessionInt(handle, KivKey::SessionState, SessionSettingUp);
  for (int i = 0; i < session.Members.Count(); ++i) {
    const TMsnMember& member = session.Members.Items(i);
    CallServiceByName("System/Session/Members/Add", handle, reinterpret_cast<TKivWord>(member.SignInName().c_str()));
    Info->SetSessionMemberText(handle, member.SignInName(), KivKey::SessionMemberName, member.Name);
    Info->SetSessionMemberInt(handle, member.SignInName(), KivKey::SessionMemberStatus, member.Status);
  }
  Info->SetSessionInt(handle, KivKey::SessionState, SessionShown);
  UpdateSessionCaption(session);
}

void TMsnPluginMain::RemoveSession(TMsnSession& session) {
  HandOverFileSessions(session, nullptr);
  std::unique_ptr<TMsnSession> removed = Sessions.Extract(Sessions.IndexOf(session));
  // It may be inside one of its own handlers: nothing more of it reaches the host (a gateway
  // session's closing note apart), its connection ends now, and the object goes once the handler
  // has returned.
  removed->Socket.ReleaseGateway();
  DetachEvents(*removed);
  removed->Socket.Close();
  RemovedSessions.Add(std::move(removed));
}

// The window stays open in the host; a later message asks for a new switchboard through
// SendSessionMessage.
void TMsnPluginMain::SessionDeactivate(TMsnSession& session) {
  if (Running()) Info->SetSessionInt(session.SessionHandle, KivKey::SessionState, SessionEnded);
}

// While the session has no handle, joins are not passed on: SessionActivate reports all members
// together once there is one.
void TMsnPluginMain::SessionMemberJoin(TMsnSession& session, TMsnMember& member) {
  if (!Running() || session.SessionHandle == 0) return;
  TKivWord handle = session.SessionHandle;
  CallServiceByName("System/Session/Members/Add", handle, reinterpret_cast<TKivWord>(member.SignInName().c_str()));
  Info->SetSessionMemberText(handle, member.SignInName(), KivKey::SessionMemberName, member.Name);
  Info->SetSessionMemberInt(handle, member.SignInName(), KivKey::SessionMemberStatus, member.Status);
  UpdateSessionCaption(session);
}

void TMsnPluginMain::SessionMemberLeave(TMsnSession& session, TMsnMember& member) {
  // The last one stays in the window, to be invited again by the next message.
  if (session.PendingInvites.empty() && session.Members.Count() == 1) {
    // Not reported to the host as gone. SendSessionMessage calls FlushInvites when it finds the
    // chat empty, which uses this entry.
    session.PendingInvites.push_back(member.SignInName());
    return;
  }
  if (Running())
    CallServiceByName("System/Session/Members/Remove", session.SessionHandle,
                      reinterpret_cast<TKivWord>(member.SignInName().c_str()));
}

void TMsnPluginMain::SessionMessage(TMsnSession& session, const std::string& header, const std::string& sender,
                                    const std::u16string& senderName, const std::u16string& body) {
  if (!Running()) return;
  THeaderList headers = ParseHeaders(header);
  switch (ClassifyPayload(headers, body)) {
    case TMsnPayloadKind::Control: {
      std::string typing = headers.Value("TypingUser");
      TMsnMember* member = MsnConfig.NotifyTyping && !typing.empty() ? session.Members.Find(typing) : nullptr;
      if (!member) return;
      member->Typing = true;
      member->TypingSince = std::chrono::steady_clock::now();
      Info->SetSessionMemberBool(session.SessionHandle, typing, KivKey::SessionMemberTyping, true);
      return;
    }
    case TMsnPayloadKind::Invitation:
      HandleIncomingInvitation(session, body);
      return;
    case TMsnPayloadKind::Nudge: {
      std::u16string contact = senderName.empty() ? platform::AnsiToUtf16(sender) : senderName;
      Notify(FormatText(resources::LoadText(resources::IDS_NUDGE), {contact, SessionCaption(session)}), 0, nullptr, 0);
      return;
    }
    case TMsnPayloadKind::Ignored:
      return;
    case TMsnPayloadKind::Text:
      break;
  }
  TKivFontInfo font{};
  std::u16string face;
  DecodeFontHeaders(headers.Value("X-MMS-IM-Format"), headers.Value("X-KIV-IM-Format"), font, face);
  font.FontName = face.c_str();
  TKivMessageInfo message{sizeof(TKivMessageInfo), sender.c_str(), body.c_str(), &font, 0};
  CallServiceByName("System/Session/ReceiveMessage", session.SessionHandle, reinterpret_cast<TKivWord>(&message));
  if (TMsnMember* member = session.Members.Find(sender)) {
    member->Typing = false;
    Info->SetSessionMemberBool(session.SessionHandle, sender, KivKey::SessionMemberTyping, false);
  }
}

// One contact can sit in several sessions, so the search goes on after a match.
void TMsnPluginMain::RenameSessionMember(const TMsnMemberBase& member) {
  for (int i = 0; i < Sessions.Count(); ++i) {
    TMsnSession& session = Sessions.Items(i);
    TMsnMember* inSession = session.Members.Find(member.SignInName());
    if (!inSession) continue;
    // Sessions hold their own member entries. The name is stored before the caption is rebuilt,
    // because the caption is read from it.
    inSession->Name = member.Name;
    Info->SetSessionMemberText(session.SessionHandle, member.SignInName(), KivKey::SessionMemberName, member.Name);
    UpdateSessionCaption(session);
  }
}

void TMsnPluginMain::TypingTimerTick() {
  if (!Running()) return;
  auto now = std::chrono::steady_clock::now();
  for (int i = 0; i < Sessions.Count(); ++i) {
    TMsnSession& session = Sessions.Items(i);
    for (int m = 0; m < session.Members.Count(); ++m) {
      TMsnMember& member = session.Members.Items(m);
      // A notice taken at second 10 still stands at 14.9 and is cleared by the first tick from 15
      // on.
      if (!member.Typing || now - member.TypingSince < TypingExpiry) continue;
      // Clearing the flag here makes the host hear of the expiry once, not at every tick.
      member.Typing = false;
      Info->SetSessionMemberBool(session.SessionHandle, member.SignInName(), KivKey::SessionMemberTyping, false);
    }
  }
}
