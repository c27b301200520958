// What the plug-in tells the host when something happens on an account's connection.
#include "platform/CodePage.h"
#include "plugin/MsnPluginMain.h"
#include "resources/StringTable.h"

void TMsnPluginMain::AssignConnectionEvents(TMsnConnection& connection) {
  connection.OnMemberAdd = [this](TMsnConnection& c, TMsnListType list, TMsnMember& m) { ConnectionMemberAdd(c, list, m); };
  connection.OnMemberRemove = [this](TMsnConnection& c, TMsnListType list, TMsnMember& m) {
    ConnectionMemberRemove(c, list, m);
  };
  connection.OnMemberStatusChange = [this](TMsnConnection& c, TMsnMemberBase& m, TMsnStatus, bool initial) {
    ConnectionMemberStatus(c, m, initial);
  };
  connection.OnMemberNameChange = [this](TMsnConnection& c, TMsnMemberBase& m) { ConnectionMemberName(c, m); };
  connection.OnMemberGroupChange = [this](TMsnConnection& c, TMsnMember& m) { ConnectionMemberGroup(c, m); };
  connection.OnGroupAdd = [this](TMsnConnection& c, TMsnGroup& g) { ConnectionGroupAdd(c, g); };
  connection.OnGroupRemove = [this](TMsnConnection& c, TMsnGroup& g) { ConnectionGroupRemove(c, g); };
  connection.OnGroupRename = [this](TMsnConnection& c, TMsnGroup& g) { ConnectionGroupRename(c, g); };
  connection.OnSignedIn = [this](TMsnConnection& c) { ConnectionSignedIn(c); };
  connection.OnDisconnected = [this](TMsnConnection& c, std::uint8_t reason) { ConnectionDisconnected(c, reason); };
  connection.OnListSynchronized = [this](TMsnConnection& c, std::int32_t) { ConnectionListSynchronized(c); };
  connection.OnLog = [this](TMsnConnection&, const std::string& line) {
    if (Running()) LogLine(line);
  };
  connection.OnConnectionError = [this](TMsnConnection&, std::uint8_t kind, std::int32_t code) {
    if (Running()) ShowError(kind, code);
  };
  connection.OnSwitchboard = [this](TMsnConnection& c, std::int32_t trId, const std::string& address,
                                    const std::string& cookie) { ConnectionSwitchboard(c, trId, address, cookie); };
  // Every invitation is answered; who calls shows once the chat is open.
  connection.OnRing = [this](TMsnConnection& c, const std::string& sessionId, const std::string& address,
                             const std::string& cookie, const std::string&, const std::u16string&) {
    ConnectionRing(c, sessionId, address, cookie);
  };
  connection.OnUrl = [this](TMsnConnection& c, const std::string& path, const std::string& url) {
    ConnectionUrl(c, path, url);
  };
  connection.OnNewMail = [this](TMsnConnection& c, bool inbox, const std::u16string& name, const std::string&) {
    ConnectionNewMail(c, inbox, name);
  };
  connection.OnMailCount = [this](TMsnConnection& c, bool notify) { ConnectionMailCount(c, notify); };
}

// The contact is made known to the host first, then its name, status and group are filled in.
// Those values are addressed by connection handle, sign-in name and list number, so all of them
// must carry the same listType as the contact record.
void TMsnPluginMain::ConnectionMemberAdd(TMsnConnection& connection, TMsnListType list, TMsnMember& member) {
  if (!Running()) return;
  auto listType = static_cast<std::int32_t>(list);
  // The record starts with its own size and lives on the stack: its address is good only until
  // this method returns.
  TKivContactRecord contact{sizeof(TKivContactRecord), listType, member.SignInName().c_str()};
  CallServiceByName("System/Connection/Members/Add", connection.ConnectionHandle,
                    reinterpret_cast<TKivWord>(&contact));
  TKivWord handle = connection.ConnectionHandle;
  Info->SetMemberText(handle, member.SignInName(), KivKey::MemberName, member.Name, listType, 0);
  Info->SetMemberInt(handle, member.SignInName(), KivKey::MemberStatus, member.Status, listType, 0);
  // Last needs at least one entry. For a member without a group no group value is written.
  if (member.GroupIds.Count() > 0)
    Info->SetMemberInt(handle, member.SignInName(), KivKey::MemberGroup, member.GroupIds.Last(), listType, 0);
}

// List number and sign-in name are enough to name the entry; the values set in ConnectionMemberAdd
// are not touched one by one.
void TMsnPluginMain::ConnectionMemberRemove(TMsnConnection& connection, TMsnListType list, TMsnMember& member) {
  if (!Running()) return;
  TKivContactRecord contact{sizeof(TKivContactRecord), static_cast<std::int32_t>(list), member.SignInName().c_str()};
  CallServiceByName("System/Connection/Members/Remove", connection.ConnectionHandle,
                    reinterpret_cast<TKivWord>(&contact));
}

// Takes the base class, so it serves contacts and the account's own user alike. The values go out
// with list number 0, not with a particular list as in ConnectionMemberAdd, and the name is sent
// again along with each status.
void TMsnPluginMain::ConnectionMemberStatus(TMsnConnection& connection, TMsnMemberBase& member, bool initial) {
  if (!Running()) return;
  // Flags 2 mark the status report of the sign-in.
  int flags = initial ? 2 : 0;
  TKivWord handle = connection.ConnectionHandle;
  Info->SetMemberText(handle, member.SignInName(), KivKey::MemberName, member.Name, 0, flags);
  Info->SetMemberInt(handle, member.SignInName(), KivKey::MemberStatus, member.Status, 0, flags);
  // Compared by address: only the connection's own User object also sets the status of the
  // connection as a whole.
  if (&member == &connection.User) Info->SetConnectionInt(handle, KivKey::ConnectionStatus, member.Status);
}

// A new name can have to reach three places: the member's entry, the connection with its caption
// if the name is the account's own, and the chats.
void TMsnPluginMain::ConnectionMemberName(TMsnConnection& connection, TMsnMemberBase& member) {
  if (!Running()) return;
  TKivWord handle = connection.ConnectionHandle;
  Info->SetMemberText(handle, member.SignInName(), KivKey::MemberName, member.Name, 0, 0);
  // Compared by sign-in name and not by address as in ConnectionMemberStatus, so the account is
  // recognised even when the event carries another object for the same user.
  if (member.SignInName() == connection.User.SignInName()) {
    Info->SetConnectionText(handle, KivKey::ConnectionName, member.Name);
    UpdateConnectionCaption(connection);
  }
  // Done for the account's own name as well as for a contact's, hence outside the test above.
  RenameSessionMember(member);
}

void TMsnPluginMain::ConnectionMemberGroup(TMsnConnection& connection, TMsnMember& member) {
  // Items(0) needs an entry, so a member left without any group is not reported and the host keeps
  // the group it last had.
  if (!Running() || member.GroupIds.Count() == 0) return;
  Info->SetMemberInt(connection.ConnectionHandle, member.SignInName(), KivKey::MemberGroup,
                     member.GroupIds.Items(0), 0, 0);
}

// The group has to exist at the host before its name and its shown flag can be set. The id itself
// travels in the last argument, where the member services pass the address of a record.
void TMsnPluginMain::ConnectionGroupAdd(TMsnConnection& connection, TMsnGroup& group) {
  if (!Running()) return;
  CallServiceByName("System/Connection/Groups/Add", connection.ConnectionHandle, static_cast<TKivWord>(group.Id));
  Info->SetGroupText(connection.ConnectionHandle, group.Id, KivKey::GroupName, group.Name, 0);
  Info->SetGroupBool(connection.ConnectionHandle, group.Id, KivKey::GroupShown, true, 0);
}

void TMsnPluginMain::ConnectionGroupRemove(TMsnConnection& connection, TMsnGroup& group) {
  if (!Running()) return;
  CallServiceByName("System/Connection/Groups/Remove", connection.ConnectionHandle,
                    static_cast<TKivWord>(group.Id));
}

// The id stays the same through a rename, so writing the name under it is enough.
void TMsnPluginMain::ConnectionGroupRename(TMsnConnection& connection, TMsnGroup& group) {
  if (!Running()) return;
  Info->SetGroupText(connection.ConnectionHandle, group.Id, KivKey::GroupName, group.Name, 0);
}

void TMsnPluginMain::ConnectionDisconnected(TMsnConnection& connection, std::uint8_t reason) {
  // A redirect to the notification server is no end at all.
  if (!Running() || reason == TMsnConnection::ReasonRedirected) return;
  ReleasePortMappings(connection);
  Info->SetConnectionInt(connection.ConnectionHandle, KivKey::ConnectionState, 0);
  if (reason == TMsnConnection::ReasonSignedInElsewhere)
    Notify(resources::LoadText(resources::IDS_SIGNED_IN_ELSEWHERE), 1, nullptr, 0);
  else if (reason == TMsnConnection::ReasonServerMaintenance)
    Notify(resources::LoadText(resources::IDS_SERVER_MAINTENANCE), 1, nullptr, 0);
}

// Reports the connection as ready once the contact lists are complete, whatever order they finish
// in.
void TMsnPluginMain::ConnectionListSynchronized(TMsnConnection& connection) {
  if (!Running()) return;
  // All four flags have to be set. With three lists done and one open the method returns, and a
  // later call, made when the last one is in, gets through.
  if (!connection.ForwardList.Synchronized || !connection.ReverseList.Synchronized ||
      !connection.AllowList.Synchronized || !connection.BlockList.Synchronized)
    return;
  // From here the host sees the account as connected; name and caption follow at once, as
  // User.Name is taken over here without waiting for a name change.
  Info->SetConnectionInt(connection.ConnectionHandle, KivKey::ConnectionState, 1);
  Info->SetConnectionText(connection.ConnectionHandle, KivKey::ConnectionName, connection.User.Name);
  UpdateConnectionCaption(connection);
}
