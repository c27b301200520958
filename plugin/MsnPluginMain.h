// The one object of the plug-in: owns every account connection, chat session and file transfer,
// the info object and the timers, answers the host's services and turns what happens on the
// network into host calls.
#pragma once

#include <memory>
#include <string>

#include "filetransfer/MsnFileSessionList.h"
#include "filetransfer/PortMappings.h"
#include "frame/KivInfo.h"
#include "frame/KivProtocolPluginMain.h"
#include "notification/MsnConnectionList.h"
#include "support/DeferredFree.h"
#include "support/SimpleTimer.h"
#include "switchboard/MsnSession.h"

class TMsnPluginMain : public TKivProtocolPluginMain {
 public:
  TMsnPluginMain();
  ~TMsnPluginMain() override;

  void Start() override;
  void Stop() override;

  // Account services: each answers the connection's position plus one, or 0.
  std::intptr_t Connect(TKivWord record) override;
  std::intptr_t Disconnect(TKivWord handle) override;
  std::intptr_t ChangeUserStatus(TKivWord handle, TKivWord record) override;
  std::intptr_t ChangeUserName(TKivWord handle, TKivWord record) override;
  std::intptr_t AddMember(TKivWord handle, TKivWord record) override;
  std::intptr_t RemoveMember(TKivWord handle, TKivWord record) override;
  std::intptr_t ChangeMemberGroup(TKivWord handle, TKivWord record) override;
  std::intptr_t AddGroup(TKivWord handle, const std::u16string& name) override;
  std::intptr_t RemoveGroup(TKivWord handle, TKivWord groupId) override;
  std::intptr_t ChangeGroupName(TKivWord handle, TKivWord record) override;
  std::intptr_t OpenMail(TKivWord handle) override;

  // Session services (SessionServices.cpp): Open answers the new host session, the others the
  // session's position plus one, or 0.
  std::intptr_t SessionOpen(TKivWord connectionHandle, TKivWord request) override;
  std::intptr_t SessionClose(TKivWord handle) override;
  std::intptr_t SessionInviteMember(TKivWord handle, const std::string& signInName) override;
  std::intptr_t SessionSendMessage(TKivWord handle, TKivWord message) override;
  std::intptr_t SessionBeginTyping(TKivWord handle) override;

  // File session services (FileSessionServices.cpp): Open answers the new host file session, the
  // others the transfer's position plus one, or 0.
  std::intptr_t FileSessionOpen(TKivWord sessionHandle, TKivWord record) override;
  std::intptr_t FileSessionAccept(TKivWord handle) override;
  std::intptr_t FileSessionCancel(TKivWord handle) override;
  std::intptr_t FileSessionClose(TKivWord handle) override;
  // A transfer in the chat with that host handle, with a host file session of its own; null when
  // there is no such chat or the host refuses.
  TMsnFileSession* CreateFileSession(TKivWord sessionHandle, const std::string& fileName);

  void ApplyTimerSettings();
  void UpdateConnectionCaption(TMsnConnection& connection);
  // Every payload into a chat goes this way, the file transfer's invitations too: sent at once,
  // or kept until the switchboard is ready (asking for a new one when the last has ended).
  void SendSessionMessage(TMsnSession& session, const std::u16string& payload);
  void UpdateSessionCaption(TMsnSession& session);
  // An invitation message arrived in the chat (FileSessionServices.cpp).
  void HandleIncomingInvitation(TMsnSession& session, const std::u16string& body);

  // The options dialog owned by the window in owner; after OK the timers follow the new
  // settings and the file is written. Answers the dialog's result (1, 2, or -1).
  std::intptr_t ShowOptionDialog(TKivWord owner) override;

  // A notice through "UI/Notify"; kind 0 chat and file transfer, 1 errors, 5 mail.
  void Notify(const std::u16string& text, int kind, TKivClickProc onClick, TKivWord clickData) const;
  // The communication log of the host ("Addin/ComLog/Log"), one 8-bit line per call.
  void LogLine(const std::string& line) const;
  // kind 0: server error code, 1: socket error.
  void ShowError(int kind, int code) const;

  // The click action of the mail notices: asks the connection with that handle for the mailbox.
  std::intptr_t OpenInbox(TKivWord connectionHandle);

  // The two contact menu services.
  std::intptr_t MenuSeparator(const TKivMenuInfo& menu) const;
  std::intptr_t MenuOpenProfile(const TKivMenuInfo& menu) const;

  TMsnConnectionList Connections;
  TMsnSessionList Sessions;
  // Before the transfers, which give their mappings back to it as they go.
  TPortMappings PortMappings;
  TMsnFileSessionList FileSessions;
  TSimpleTimer PingTimer;
  TSimpleTimer TypingTimer;

 private:
  // Host updates are made between Start and Stop only: before, there is no table; after, the
  // host is going away and Info is gone.
  bool Running() const { return Info != nullptr; }
  void KeepAliveTick();
  void TypingTimerTick();
  void SaveSettings() const;
  // The connection the host names by handle, or null; position is its index plus one.
  TMsnConnection* FindConnection(TKivWord handle, std::intptr_t& position) const;
  void AssignConnectionEvents(TMsnConnection& connection);

  // Connection events (ConnectionEvents.cpp).
  void ConnectionMemberAdd(TMsnConnection& connection, TMsnListType list, TMsnMember& member);
  void ConnectionMemberRemove(TMsnConnection& connection, TMsnListType list, TMsnMember& member);
  void ConnectionMemberStatus(TMsnConnection& connection, TMsnMemberBase& member, bool initial);
  void ConnectionMemberName(TMsnConnection& connection, TMsnMemberBase& member);
  void ConnectionMemberGroup(TMsnConnection& connection, TMsnMember& member);
  void ConnectionGroupAdd(TMsnConnection& connection, TMsnGroup& group);
  void ConnectionGroupRemove(TMsnConnection& connection, TMsnGroup& group);
  void ConnectionGroupRename(TMsnConnection& connection, TMsnGroup& group);
  void ConnectionDisconnected(TMsnConnection& connection, std::uint8_t reason);
  void ConnectionListSynchronized(TMsnConnection& connection);

  // Chat sessions (SessionServices.cpp).
  TMsnSession* FindSession(TKivWord handle, std::intptr_t& position) const;
  void AssignSessionEvents(TMsnSession& session);
  // Asks the account's connection for a switchboard, unless a request of the session still awaits
  // its answer or the account is not signed in.
  void RequestSwitchboard(TMsnSession& session);
  bool SwitchboardRequested(const TMsnSession& session) const;
  void ConnectionSwitchboard(TMsnConnection& connection, std::int32_t trId, const std::string& address,
                             const std::string& cookie);
  void ConnectionSignedIn(TMsnConnection& connection);
  void ConnectionRing(TMsnConnection& connection, const std::string& sessionId, const std::string& address,
                      const std::string& cookie);
  void SessionActivate(TMsnSession& session);
  bool TakeOverSameContact(TMsnSession& session);
  void ShowSessionMembers(TMsnSession& session);
  // Takes the session out of the list; it is freed once the handler under way has returned.
  void RemoveSession(TMsnSession& session);
  void SessionDeactivate(TMsnSession& session);
  void SessionMemberJoin(TMsnSession& session, TMsnMember& member);
  void SessionMemberLeave(TMsnSession& session, TMsnMember& member);
  void SessionMessage(TMsnSession& session, const std::string& header, const std::string& senderSignInName,
                      const std::u16string& senderName, const std::u16string& body);
  // The members' display names, or "MSNP8(<position>)" while there are none.
  std::u16string SessionCaption(const TMsnSession& session) const;
  void RenameSessionMember(const TMsnMemberBase& member);

  // File transfers (FileSessionServices.cpp).
  TMsnFileSession* FindFileSession(TKivWord handle, std::intptr_t& position) const;
  void AssignFileSessionEvents(TMsnFileSession& transfer);
  void FileSessionStateChange(TMsnFileSession& transfer);
  void FileSessionProgress(TMsnFileSession& transfer);
  void FileSessionSendMessage(TMsnFileSession& transfer, const std::string& payload);
  // The chat from goes: its transfers go on in the chat that takes its window over, or without a
  // chat, the offers still open in it then cancelled.
  void HandOverFileSessions(TMsnSession& from, TMsnSession* to);
  // At the host's end: every data connection closed, no sender thread left running, no file
  // open in its add-in and no port mapping left on the router.
  void ReleaseFileSessions();
  // The account signs out: its transfers' port mappings go; with the last account, the router
  // found is forgotten too.
  void ReleasePortMappings(const TMsnConnection& connection);

  // Hotmail (Hotmail.cpp).
  void ConnectionNewMail(TMsnConnection& connection, bool inbox, const std::u16string& name);
  void ConnectionMailCount(TMsnConnection& connection, bool notify);
  void ConnectionUrl(TMsnConnection& connection, const std::string& path, const std::string& url);

  std::unique_ptr<TKivSetInfo> Info;
  // Sessions out of the list, to be freed once the handler they were removed in has returned.
  TDeferredFree<TMsnSession> RemovedSessions;
  std::u16string SeparatorCaption;
  std::u16string ProfileCaption;
};

// The instance the module made at load, until it is destroyed.
extern TMsnPluginMain* PluginMain;

// The address of a contact's profile page. The sign-in name goes into the path percent-encoded
// (all but unreserved characters and "@"), so that no name can change what the address is.
std::string ProfileAddress(const std::string& signInName);
