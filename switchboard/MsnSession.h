// One chat on a switchboard server: logs in with the cookie the notification server handed out,
// invites contacts, keeps the list of the other participants, sends and receives MSG payloads and
// tells its owner through events. Invitations and messages that cannot go out yet wait and are
// sent, in order, as soon as the session can. Knows nothing of the host. Main thread only; the
// owner assigns the events right after creation, and no handler may free the session that raised
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/MemberList.h"
#include "framing/CommandSocket.h"
#include "framing/ItemReceiver.h"
#include "support/OwnedList.h"

class TMsnSession {
 public:
  // State values.
  enum : std::uint8_t { StateIdle = 0, StateConnecting = 1, StateAuthenticating = 2, StateReady = 3 };
  // OnSessionError kinds.
  enum : std::uint8_t { ErrorServer = 0, ErrorSocket = 1 };
  // The most bytes one MSG may carry; longer payloads go out as several.
  static constexpr std::size_t MaxPayloadBytes = 1662;

  // Takes the proxy and gateway settings from the configuration.
  TMsnSession();
  // Drops a standing connection without any event and without sending anything.
  ~TMsnSession();
  TMsnSession(const TMsnSession&) = delete;
  TMsnSession& operator=(const TMsnSession&) = delete;

  std::uintptr_t SessionHandle = 0;  // the host's handle; 0 while the host has none
  std::int32_t SwitchboardTrId = 0;  // id of the "XFR <id> SB" whose answer this session awaits
  std::uintptr_t SwitchboardConnection = 0;  // the host's handle of the connection it went on
  TCommandSocket Socket{TGatewayServer::Switchboard};
  std::string ServerAddress;  // dotted IPv4
  std::int32_t ServerPort = 1863;
  TMsnUser User;           // the account; its sign-in name goes into USR, ANS and typing notices
  TMsnMemberList Members;  // the other participants
  std::uint8_t State = StateIdle;
  bool Active = false;  // shown to the owner as open
  std::vector<std::string> PendingInvites;   // sign-in names to CAL
  std::vector<std::string> PendingMessages;  // payloads to send, UTF-8, in order

  std::function<void(TMsnSession&)> OnActivate;
  std::function<void(TMsnSession&)> OnDeactivate;
  // A direction mark ("C" sent, "S" received, "-" own note), a tab, the text.
  std::function<void(TMsnSession&, const std::string& line)> OnLog;
  std::function<void(TMsnSession&, std::uint8_t kind, std::int32_t code)> OnSessionError;
  std::function<void(TMsnSession&)> OnMembersChange;
  std::function<void(TMsnSession&, const std::string& header, const std::string& senderSignInName,
                     const std::u16string& senderName, const std::u16string& body)>
      OnMessage;
  std::function<void(TMsnSession&, TMsnMember&)> OnMemberJoin;
  std::function<void(TMsnSession&, TMsnMember&)> OnMemberLeave;  // before the member goes

  std::int32_t TrId = 0;  // the last transaction id used on this connection
  std::string Cookie;
  std::string SessionId;  // from the RNG; empty for a session this side opened
  std::string ReceiveBuffer;

  // Connects to the switchboard, closing any connection first. An empty sessionId logs in with
  // USR, any other answers the invitation with ANS.
  void ConnectSwitchboard(const std::string& address, std::int32_t port, const std::string& signInName,
                          const std::string& cookie, const std::string& sessionId);
  // Sends the payload now (Ready, with members) or keeps it for later.
  void SendMsg(const std::u16string& payload);
  // Sends CAL now (Ready) or keeps the name for later.
  void Invite(const std::string& signInName);
  // The typing notice; only in Ready.
  void SendTyping();
  void FlushInvites();
  void FlushMessages();
  void Activate();
  void Deactivate();
  // Writes text whole and logs it, the cookie hidden; nothing is logged when no connection stands
  // to take it.
  void SendLine(const std::string& text);

  // The receive path: bytes as they come from the socket.
  void HandleReceived(std::string_view bytes);

 private:
  void SocketConnecting();
  void SocketConnected();
  void SocketDisconnected();
  void SocketError(int& code);
  void EndMembership();

  void Log(std::string_view mark, std::string_view text);
  void LogSent(std::string_view text);
  void Note(std::string_view text) { Log("-", text); }
  bool Sendable(std::string_view value, std::string_view what);
  void SendPayload(const std::string& payload);
  void SendMsgCommand(std::string_view payload);

  void Dispatch(const TReceivedItem& item);
  void HandleMembership(const TTokens& tokens);
  void HandleMessage(const TReceivedItem& item);

  TItemReceiver Receiver_;
  std::string Masked_;  // a logged item's text, its credential hidden
  // Called with CAL on this connection and not joined yet: invited again should it end first.
  std::vector<std::string> Called_;
};

// The sessions of all accounts, owned, in order of creation. Every search answers -1 when nothing
// matches.
class TMsnSessionList : public TOwnedList<TMsnSession> {
 public:
  int IndexOfHandle(std::uintptr_t handle) const;
  // The first session that awaits the answer to "XFR <trId> SB" on the connection with that host
  // handle: ids start again with every connection.
  int IndexOfTrId(std::int32_t trId, std::uintptr_t connectionHandle) const;
  // For a session with exactly one member: the first other session of the same account with that
  // member alone, or with no members and that contact as its only pending invitation.
  int IndexOfSameContact(const TMsnSession& session) const;
};
