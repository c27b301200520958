/*
 * Sends property values to the host. A public setter wraps its value in a kind, pointer and byte
 * count; SetObject, SetMember or SetGroup adds the key and the target in a record; and Call hands
 * that record to a service looked up in the constructor. Texts, numbers, value blocks and records
 * are pointed to where they lie, in the caller's string or on the stack, so the pointers hold good
 * only until the service returns.
 */
#include "frame/KivInfo.h"

#include <string>

namespace {

// Takes a reference because the result keeps the address; by value, the pointer would name a
// parameter that is gone once the function returns.
TKivInfoValue IntValue(const std::int32_t& value) { return {KivInteger, &value, sizeof value}; }

// The boolean byte lives in the caller's frame for the duration of the call.
TKivInfoValue BoolValue(const unsigned char& value) { return {KivBoolean, &value, 1}; }

}  // namespace

TKivWord TKivInfoBase::GetService(const char* name) const {
  return Table.GetService ? Table.GetService(name) : 0;
}

std::intptr_t TKivInfoBase::Call(TKivWord service, TKivWord object, const void* record) const {
  // An unknown service (0) or a table without CallService, as in an all-zero table, makes the
  // setters silent no-ops.
  if (!service || !Table.CallService) return 0;
  return Table.CallService(service, object, reinterpret_cast<TKivWord>(record));
}

TKivInfoValue MakeTextValue(const std::u16string& text) {
  // Size counts to the first NUL, where the host stops reading: a name from a server may hold one.
  std::size_t units = std::char_traits<char16_t>::length(text.c_str());
  // One unit is added for the NUL and each unit is 2 bytes: "Bob" gives (3 + 1) * 2 = 8, and an
  // empty text gives 2.
  return {KivText, text.c_str(), static_cast<std::int32_t>((units + 1) * 2)};
}

// The base is built first, so its copy of the table is ready when GetService runs for these
// members.
TKivSetInfo::TKivSetInfo(const TKivPluginInitInfo& table)
    : TKivInfoBase(table),
      ConnectionService(GetService("System/Connection/SetInfo")),
      MemberService(GetService("System/Connection/Members/SetInfo")),
      GroupService(GetService("System/Connection/Groups/SetInfo")),
      SessionService(GetService("System/Session/SetInfo")),
      SessionMemberService(GetService("System/Session/Members/SetInfo")),
      FileSessionService(GetService("System/FileSession/SetInfo")) {}

void TKivSetInfo::SetObject(TKivWord service, TKivWord object, int key,
                            const TKivInfoValue& value) const {
  // The first field holds the record's own size, which differs between the 32-bit and 64-bit
  // builds: 12 or 16 bytes here.
  TKivObjectInfo record{sizeof(TKivObjectInfo), key, &value};
  Call(service, object, &record);
}

// Serves both connection members and session members; the service argument decides which, and
// object is then the connection or the session handle.
void TKivSetInfo::SetMember(TKivWord service, TKivWord object, const std::string& signInName,
                            int key, const TKivInfoValue& value, int listType, int flags) const {
  TKivMemberInfo record{sizeof(TKivMemberInfo), listType, signInName.c_str(), key, &value, flags};
  Call(service, object, &record);
}

void TKivSetInfo::SetGroup(TKivWord connection, int groupId, int key, const TKivInfoValue& value,
                           int reserved) const {
  TKivGroupInfo record{sizeof(TKivGroupInfo), groupId, key, &value, reserved};
  Call(GroupService, connection, &record);
}

void TKivSetInfo::SetConnectionText(TKivWord connection, int key, const std::u16string& text) const {
  // The temporary value block lasts until the end of this full statement, so its address stays
  // good throughout the host call.
  SetObject(ConnectionService, connection, key, MakeTextValue(text));
}

void TKivSetInfo::SetConnectionInt(TKivWord connection, int key, std::int32_t value) const {
  SetObject(ConnectionService, connection, key, IntValue(value));
}

void TKivSetInfo::SetMemberText(TKivWord connection, const std::string& signInName, int key,
                                const std::u16string& text, int listType, int flags) const {
  SetMember(MemberService, connection, signInName, key, MakeTextValue(text), listType, flags);
}

void TKivSetInfo::SetMemberInt(TKivWord connection, const std::string& signInName, int key,
                               std::int32_t value, int listType, int flags) const {
  SetMember(MemberService, connection, signInName, key, IntValue(value), listType, flags);
}

void TKivSetInfo::SetGroupText(TKivWord connection, int groupId, int key, const std::u16string& text,
                               int reserved) const {
  SetGroup(connection, groupId, key, MakeTextValue(text), reserved);
}

void TKivSetInfo::SetGroupBool(TKivWord connection, int groupId, int key, bool value,
                               int reserved) const {
  unsigned char byte = value ? 1 : 0;
  SetGroup(connection, groupId, key, BoolValue(byte), reserved);
}

void TKivSetInfo::SetSessionText(TKivWord session, int key, const std::u16string& text) const {
  SetObject(SessionService, session, key, MakeTextValue(text));
}

void TKivSetInfo::SetSessionInt(TKivWord session, int key, std::int32_t value) const {
  SetObject(SessionService, session, key, IntValue(value));
}

void TKivSetInfo::SetSessionMemberText(TKivWord session, const std::string& signInName, int key,
                                       const std::u16string& text) const {
  // Session members take no list type or flags from the caller; both go out as 0.
  SetMember(SessionMemberService, session, signInName, key, MakeTextValue(text), 0, 0);
}

void TKivSetInfo::SetSessionMemberInt(TKivWord session, const std::string& signInName, int key,
                                      std::int32_t value) const {
  SetMember(SessionMemberService, session, signInName, key, IntValue(value), 0, 0);
}

void TKivSetInfo::SetSessionMemberBool(TKivWord session, const std::string& signInName, int key,
                                       bool value) const {
  unsigned char byte = value ? 1 : 0;
  SetMember(SessionMemberService, session, signInName, key, BoolValue(byte), 0, 0);
}

void TKivSetInfo::SetFileSessionText(TKivWord fileSession, int key, const std::u16string& text) const {
  SetObject(FileSessionService, fileSession, key, MakeTextValue(text));
}

void TKivSetInfo::SetFileSessionInt(TKivWord fileSession, int key, std::int32_t value) const {
  SetObject(FileSessionService, fileSession, key, IntValue(value));
}

void TKivSetInfo::SetFileSessionBool(TKivWord fileSession, int key, bool value) const {
  unsigned char byte = value ? 1 : 0;
  SetObject(FileSessionService, fileSession, key, BoolValue(byte));
}
