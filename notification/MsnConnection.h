// One MSN account's connection to the notification service: the sign-in through the dispatch
// server, Passport and the notification server, then the contact lists, presence, names,
// challenges and mail of that account. Main thread only. The owner assigns the events right
// after creation; an empty one is not raised. No handler may free the connection that raised it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/Config.h"
#include "contacts/MemberList.h"
#include "contacts/MsnStatus.h"
#include "framing/CommandSocket.h"
#include "framing/Framing.h"
#include "framing/ItemReceiver.h"
#include "notification/AwaitedIds.h"

class TMsnConnection {
 public:
  // State values.
  enum : std::uint8_t { StateDisconnected = 0, StateConnecting = 1, StateSigningIn = 2, StateSignedIn = 3 };
  // DisconnectReason values.
  enum : std::uint8_t {
    ReasonSignedInElsewhere = 0,
    ReasonServerMaintenance = 1,
    ReasonRedirected = 2,
    ReasonOther = 3,
  };
  // OnConnectionError kinds.
  enum : std::uint8_t { ErrorServer = 0, ErrorSocket = 1 };

  // Past this many bytes of an unfinished item, or at an item announced larger, the connection is
  // closed.
  static constexpr std::size_t ReceiveBufferLimit = TItemReceiver::ReceiveBufferLimit;

  TMsnConnection();
  // Closes the socket without raising any event and without sending anything.
  ~TMsnConnection();
  TMsnConnection(const TMsnConnection&) = delete;
  TMsnConnection& operator=(const TMsnConnection&) = delete;

  std::uintptr_t ConnectionHandle = 0;  // the host's handle; set by the owner, not read here
  std::unique_ptr<TCommandSocket> ClientSocket;
  std::string ServerHost = DefaultDispatchHost;  // dispatch server
  std::int32_t ServerPort = 1863;                    // also the port of a redirect without one
  TMsnUser User;
  std::int32_t ListTotal = 0;     // LST lines announced by the SYN answer
  std::int32_t ListReceived = 0;  // LST lines handled since
  TMsnMemberList ForwardList;
  TMsnGroupList Groups;
  TMsnMemberList ReverseList;
  TMsnMemberList AllowList;
  TMsnMemberList BlockList;
  std::uint8_t State = StateDisconnected;
  std::uint8_t PrivacyMode = 0;  // 0: BLP AL, 1: BLP BL
  std::int32_t TrId = 0;         // the last transaction id used
  std::int32_t InboxUnread = 0;
  std::int32_t FoldersUnread = 0;
  std::uint8_t DisconnectReason = ReasonOther;
  std::string ReceiveBuffer;  // bytes of an item not yet complete
  std::string LoginUrl;       // the Passport login server, kept after its first lookup

  std::function<void(TMsnConnection&, TMsnListType, TMsnMember&)> OnMemberAdd;
  std::function<void(TMsnConnection&, TMsnListType, TMsnMember&)> OnMemberRemove;
  // The member is User for the account's own status.
  std::function<void(TMsnConnection&, TMsnMemberBase&, TMsnStatus oldStatus, bool initial)> OnMemberStatusChange;
  // The member is User for the account's own name.
  std::function<void(TMsnConnection&, TMsnMemberBase&)> OnMemberNameChange;
  std::function<void(TMsnConnection&, TMsnMember&)> OnMemberGroupChange;
  std::function<void(TMsnConnection&, TMsnMember&)> OnMemberSignIn;
  std::function<void(TMsnConnection&, TMsnMember&)> OnMemberSignOut;
  std::function<void(TMsnConnection&, TMsnGroup&)> OnGroupAdd;
  std::function<void(TMsnConnection&, TMsnGroup&)> OnGroupRemove;
  std::function<void(TMsnConnection&)> OnGroupsChange;
  std::function<void(TMsnConnection&, TMsnGroup&)> OnGroupRename;
  std::function<void(TMsnConnection&)> OnSignedIn;
  std::function<void(TMsnConnection&, std::uint8_t reason)> OnDisconnected;
  std::function<void(TMsnConnection&, std::int32_t always0)> OnListSynchronized;
  // A direction mark ("C" sent, "S" received, "-" own note, "" Passport failure), a tab, the text.
  std::function<void(TMsnConnection&, const std::string& line)> OnLog;
  std::function<void(TMsnConnection&, std::uint8_t kind, std::int32_t code)> OnConnectionError;
  // The answer to a RequestSwitchboard of this connection, once.
  std::function<void(TMsnConnection&, std::int32_t trId, const std::string& address, const std::string& cookie)>
      OnSwitchboard;
  std::function<void(TMsnConnection&, const std::string& sessionId, const std::string& address,
                     const std::string& cookie, const std::string& signInName, const std::u16string& name)>
      OnRing;
  std::function<void(TMsnConnection&, const std::string& header, const std::string& signInName,
                     const std::u16string& name, const std::u16string& body)>
      OnMessage;
  // The answer to a RequestUrl of this connection, once; an answer to nothing asked is only logged.
  std::function<void(TMsnConnection&, const std::string& path, const std::string& url)> OnUrl;
  std::function<void(TMsnConnection&, bool inbox, const std::u16string& name, const std::string& address)> OnNewMail;
  std::function<void(TMsnConnection&, bool notify)> OnMailCount;

  // Sign-in: starts from the dispatch server; the outcome arrives as events.
  void SignIn(const std::string& signInName, const std::string& password, TMsnStatus status,
              const std::u16string& name);

  // Each returns the transaction id it used, or 0 when it sent nothing (a value that cannot stand
  // in a command line; the log says why).
  std::int32_t ChangeStatus(TMsnStatus status);
  std::int32_t ChangeName(const std::string& signInName, const std::u16string& name);
  void Ping();
  // groupId -1: none. For the pseudo-member these change the privacy setting and return 1.
  std::int32_t AddToList(TMsnListType list, const std::string& signInName, std::int32_t groupId);
  std::int32_t RemoveFromList(TMsnListType list, const std::string& signInName, std::int32_t groupId);
  std::int32_t CreateGroup(const std::u16string& name);
  std::int32_t DeleteGroup(std::int32_t groupId);
  std::int32_t RenameGroup(std::int32_t groupId, const std::u16string& name);
  void SetPrivacyMode(std::uint8_t mode);
  std::int32_t RequestSwitchboard();
  std::int32_t RequestUrl(const std::string& kind);
  // True while the switchboard request with that id has had no answer on this connection.
  bool AwaitsSwitchboard(std::int32_t trId) const { return AwaitedSwitchboards_.Contains(trId); }

  // Writes line (CR LF included) whole and logs it; false (nothing logged) when no connection
  // stands to take it.
  bool SendLine(const std::string& line);

  // The receive path: cuts bytes as they arrive from the socket into items and handles them.
  void HandleReceived(std::string_view bytes);

 private:
  void CreateSocket();
  void SocketConnecting(TCommandSocket& socket);
  void SocketConnected();
  void SocketDisconnected();
  void SocketError(TCommandSocket& socket, int& code);

  void Log(std::string_view mark, std::string_view text);
  void Note(std::string_view text) { Log("-", text); }
  bool Sendable(std::string_view value, std::string_view what);
  std::int32_t NextTrId() { return ++TrId; }
  void ClearLists();
  // The id of the line that went out, else 0.
  std::int32_t SendRequest(const std::string& line, std::int32_t id, TAwaitedIds& awaited);
  void ForgetRequests();
  void HandleUrl(const TTokens& tokens);

  // tokens: SplitCommand of item.
  void Dispatch(std::string_view item, const TTokens& tokens);
  void HandleSignIn(const TTokens& tokens);
  void HandleRing(const TTokens& tokens);
  void HandleSwitchboardAnswer(const TTokens& tokens);
  void HandleServerError(const TTokens& tokens);
  void FollowRedirect(const std::string& address);
  void AnswerPassport(std::string_view challenge);
  void CompleteSignIn(const TTokens& tokens);
  std::string ChgLine(std::int32_t trId, TMsnStatus status) const;

  void HandleSyn(const TTokens& tokens);
  void HandleLst(const TTokens& tokens);
  // The LST entry's member into each list its bits name.
  void AddListed(const TTokens& tokens, std::int32_t bits);
  void ListsSynchronized();
  void HandleAdd(const TTokens& tokens);
  void HandleRem(const TTokens& tokens);
  void HandleGroup(const TTokens& tokens);
  void HandlePrivacy(const TTokens& tokens);
  TMsnMemberList* ListByCode(std::string_view code, TMsnListType& type);

  void HandlePresence(const TTokens& tokens);
  // An item the receive path will hand over soon: for a presence line, what finding its contact in
  // the forward list will read is fetched into the cache meanwhile.
  void ForeseePresence(const TTokens& tokens);
  void HandleContactPresence(TMsnMember& member, TMsnStatus status, std::string_view wireName,
                             bool initial);
  void HandleNameAnswer(const TTokens& tokens);
  void HandleChallenge(const TTokens& tokens);

  void HandleMessage(std::string_view item);
  void ReadProfile(const class THeaderList& headers);
  void ReadMailNotice(const class THeaderList& headers, const std::string& contentType);

  TItemReceiver Receiver_;
  std::string Masked_;  // an item received or sent with its credentials hidden, for the log
  std::u16string DecodedName_;  // a list or presence line's display name, kept to reuse its memory
  TAwaitedIds AwaitedSwitchboards_;
  TAwaitedIds AwaitedUrls_;
};
