// The host's account services: each acts on the connection the host names by handle.
#include "config/Config.h"
#include "platform/CodePage.h"
#include "plugin/MsnPluginMain.h"
#include "support/SignInName.h"

namespace {

// Only the low byte of the host's word counts: 0x0101 gives list type 1.
TMsnListType ListTypeOf(std::int32_t word) { return static_cast<TMsnListType>(static_cast<std::uint8_t>(word)); }

constexpr std::int32_t NoGroup = -1;

}  // namespace

// Returns the host's new connection handle, or 0 when the host creates none; the other services
// here return a position instead.
std::intptr_t TMsnPluginMain::Connect(TKivWord recordPointer) {
  const auto& record = HostRecord<TKivConnectRecord>(recordPointer);
  std::string signInName = CopyHostString(record.SignInName);
  std::string password = CopyHostString(record.Password);
  TKivWord handle = static_cast<TKivWord>(
      CallServiceByName("System/Connection/Create", reinterpret_cast<TKivWord>("MSNP8"), 0));
  if (handle == 0) return 0;

  std::u16string hostName = platform::AnsiToUtf16(signInName);
  // The host's record is filled only while Running() holds; the sign-in below goes ahead either
  // way.
  if (Running()) {
    Info->SetConnectionInt(handle, KivKey::ConnectionState, 2);
    Info->SetConnectionText(handle, KivKey::ConnectionSignInName, hostName);
    Info->SetConnectionText(handle, KivKey::ConnectionName, hostName);
    Info->SetConnectionInt(handle, KivKey::ConnectionStatus, 0);
    Info->SetConnectionInt(handle, KivKey::ConnectionUnreadMail, 0);
  }

  TMsnConnection& connection = Connections.Add();
  // Handle, server and events are in place before SignIn, so that anything it raises can already
  // be matched to the host's connection.
  connection.ConnectionHandle = handle;
  connection.ServerHost = MsnConfig.MsnHost;
  connection.ServerPort = MsnConfig.MsnPort;
  AssignConnectionEvents(connection);
  // The sign-in uses the lower-case name, while the host's record above keeps the spelling it was
  // given. Of the status word only the low byte is used.
  connection.SignIn(LowerCaseSignInName(signInName), password, static_cast<TMsnStatus>(record.Status & 0xFF),
                    u"");
  UpdateConnectionCaption(connection);
  return static_cast<std::intptr_t>(handle);
}

std::intptr_t TMsnPluginMain::Disconnect(TKivWord handle) {
  std::intptr_t position;
  TMsnConnection* connection = FindConnection(handle, position);
  if (!connection) return 0;
  ReleasePortMappings(*connection);
  Connections.Delete(static_cast<int>(position - 1));
  CallServiceByName("System/Connection/Delete", handle, 0);
  return position;
}

// The position is returned whether or not a connection was found, so this relies on FindConnection
// setting it in both cases. The name, group and mail services below do the same.
std::intptr_t TMsnPluginMain::ChangeUserStatus(TKivWord handle, TKivWord record) {
  std::intptr_t position;
  if (TMsnConnection* connection = FindConnection(handle, position))
    connection->ChangeStatus(static_cast<TMsnStatus>(HostRecord<TKivStatusRecord>(record).Status & 0xFF));
  return position;
}

std::intptr_t TMsnPluginMain::ChangeUserName(TKivWord handle, TKivWord record) {
  std::intptr_t position;
  if (TMsnConnection* connection = FindConnection(handle, position))
    connection->ChangeName(connection->User.SignInName(), CopyHostString(HostRecord<TKivNameRecord>(record).Name));
  return position;
}

std::intptr_t TMsnPluginMain::AddMember(TKivWord handle, TKivWord recordPointer) {
  std::intptr_t position;
  TMsnConnection* connection = FindConnection(handle, position);
  if (!connection) return 0;
  const auto& record = HostRecord<TKivMemberRecord>(recordPointer);
  std::string signInName = CopyHostString(record.SignInName);
  // A new contact is also allowed to see the user, unless the user already decided about them.
  bool decided = connection->AllowList.Contains(signInName) || connection->BlockList.Contains(signInName);
  connection->AddToList(ListTypeOf(record.ListType), signInName, NoGroup);
  // Uses the decision read before the first AddToList, so that call cannot affect it. A contact on
  // BlockList is added but stays off the allow list.
  if (record.ListType == 0 && !decided) connection->AddToList(TMsnListType::AL, signInName, NoGroup);
  return position;
}

std::intptr_t TMsnPluginMain::RemoveMember(TKivWord handle, TKivWord recordPointer) {
  std::intptr_t position;
  TMsnConnection* connection = FindConnection(handle, position);
  if (!connection) return 0;
  const auto& record = HostRecord<TKivMemberRecord>(recordPointer);
  std::string signInName = CopyHostString(record.SignInName);
  // The allow entry is dropped only for someone who is not on ReverseList. A contact on both
  // AllowList and ReverseList loses the requested entry and stays allowed. Worked out before the
  // first removal, so that it reflects the lists as they were.
  bool dropAllow = !connection->ReverseList.Contains(signInName) && connection->AllowList.Contains(signInName);
  connection->RemoveFromList(ListTypeOf(record.ListType), signInName, NoGroup);
  if (record.ListType == 0 && dropAllow) connection->RemoveFromList(TMsnListType::AL, signInName, NoGroup);
  return position;
}

// Moves a contact by adding it to the new group and then removing it from each old one. With
// groups 1 and 4 and a GroupId of 7, the calls are add 7, remove 1, remove 4.
std::intptr_t TMsnPluginMain::ChangeMemberGroup(TKivWord handle, TKivWord recordPointer) {
  std::intptr_t position;
  TMsnConnection* connection = FindConnection(handle, position);
  if (!connection) return 0;
  const auto& record = HostRecord<TKivMemberGroupRecord>(recordPointer);
  TMsnMember* member = connection->ForwardList.Find(CopyHostString(record.SignInName));
  // Someone not on ForwardList has no groups to move between: nothing is sent, yet the position is
  // still returned.
  if (!member) return position;
  // The groups as they are now: the model changes only when the server answers.
  std::string signInName = member->SignInName();
  // Copied out, so the loop below does not walk the member's own list while requests are being
  // made.
  std::vector<std::int32_t> oldGroups;
  for (int i = 0; i < member->GroupIds.Count(); ++i) oldGroups.push_back(member->GroupIds.Items(i));
  // The addition goes first, so the contact is not left without a group between the requests.
  connection->AddToList(TMsnListType::FL, signInName, record.GroupId);
  for (std::int32_t group : oldGroups) connection->RemoveFromList(TMsnListType::FL, signInName, group);
  return position;
}

std::intptr_t TMsnPluginMain::AddGroup(TKivWord handle, const std::u16string& name) {
  std::intptr_t position;
  if (TMsnConnection* connection = FindConnection(handle, position)) connection->CreateGroup(name);
  return position;
}

std::intptr_t TMsnPluginMain::RemoveGroup(TKivWord handle, TKivWord groupId) {
  std::intptr_t position;
  if (TMsnConnection* connection = FindConnection(handle, position))
    connection->DeleteGroup(static_cast<std::int32_t>(groupId));
  return position;
}

std::intptr_t TMsnPluginMain::ChangeGroupName(TKivWord handle, TKivWord recordPointer) {
  std::intptr_t position;
  if (TMsnConnection* connection = FindConnection(handle, position)) {
    // The host's record is read only once the connection is known to exist.
    const auto& record = HostRecord<TKivGroupNameRecord>(recordPointer);
    connection->RenameGroup(record.GroupId, CopyHostString(record.Name));
  }
  return position;
}

// Only requests the address of the inbox; no page is opened here.
std::intptr_t TMsnPluginMain::OpenMail(TKivWord handle) {
  std::intptr_t position;
  if (TMsnConnection* connection = FindConnection(handle, position)) connection->RequestUrl("INBOX");
  return position;
}

// Does nothing unless Running() holds, as Info is used only then.
void TMsnPluginMain::UpdateConnectionCaption(TMsnConnection& connection) {
  if (!Running()) return;
  std::u16string caption = connection.User.Name;
  // Without a display name, the caption is numbered by how many connections exist at this moment:
  // with two it reads MSNP8(2). Connect therefore calls this after adding its connection, which is
  // included in the count.
  if (caption.empty()) caption = u"MSNP8(" + platform::AnsiToUtf16(std::to_string(Connections.Count())) + u")";
  Info->SetConnectionText(connection.ConnectionHandle, KivKey::ConnectionCaption, caption);
}
