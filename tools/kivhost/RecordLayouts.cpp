/*
 * Describes each record as an ordered list of fields, from which RecordLayout derives the offsets
 * for a pointer size. Order and field type are the binary contract with the plug-in: changing
 * either can move later fields and alter the size. The names are the keys that readers and writers
 * look up, so one renamed only here makes that lookup throw.
 */
#include "RecordLayouts.h"

namespace kivhost::layouts {

namespace {
constexpr FieldType W = FieldType::Word;
constexpr FieldType P = FieldType::Pointer;
}  // namespace

// Size comes last here, so its own offset depends on the pointer size: 8 with 4-byte pointers, 16
// with 8-byte ones.
RecordLayout InfoValue(size_t ps) { return {"TKivInfoValue", {{"Kind", W}, {"Data", P}, {"Size", W}}, ps}; }
RecordLayout ObjectInfo(size_t ps) { return {"TKivObjectInfo", {{"Size", W}, {"Key", W}, {"Value", P}}, ps}; }
RecordLayout MemberInfo(size_t ps) {
  return {"TKivMemberInfo",
          {{"Size", W}, {"ListType", W}, {"SignInName", P}, {"Key", W}, {"Value", P}, {"Flags", W}},
          ps};
}
// With 8-byte pointers Key ends at 12, so Value starts at 16, Reserved at 24, and the size is 32;
// with 4-byte pointers there is no gap and the size is 20.
RecordLayout GroupInfo(size_t ps) {
  return {"TKivGroupInfo", {{"Size", W}, {"GroupId", W}, {"Key", W}, {"Value", P}, {"Reserved", W}}, ps};
}
RecordLayout ContactRecord(size_t ps) {
  return {"TKivContactRecord", {{"Size", W}, {"ListType", W}, {"SignInName", P}}, ps};
}
RecordLayout NotifyInfo(size_t ps) {
  // ClickData is handed to OnClick as its machine-word argument, so it is pointer-sized.
  return {"TKivNotifyInfo",
          {{"Size", W}, {"Text", P}, {"MinusOne", W}, {"Kind", W}, {"Zero", W}, {"OnClick", P}, {"ClickData", P}},
          ps};
}
RecordLayout MessageInfo(size_t ps) {
  return {"TKivMessageInfo", {{"Size", W}, {"Sender", P}, {"Text", P}, {"Font", P}, {"Reserved", W}}, ps};
}
// No field here is called Size: the record opens with First, so asking a reader for Size throws.
RecordLayout FontInfo(size_t ps) {
  return {"TKivFontInfo",
          {{"First", W}, {"FontName", P}, {"Charset", W}, {"FontSize", W}, {"Color", W}, {"BackColor", W},
           {"Style", W}},
          ps};
}
RecordLayout FileIORecord(size_t ps) {
  return {"TKivFileIORecord", {{"Size", W}, {"Count", W}, {"Bytes", P}}, ps};
}

RecordLayout ConnectRecord(size_t ps) {
  return {"Connect", {{"Size", W}, {"SignInName", P}, {"Password", P}, {"Status", W}, {"Word4", W}}, ps};
}
RecordLayout ChangeUserStatusRecord(size_t ps) {
  return {"ChangeUserStatus", {{"Size", W}, {"Status", W}, {"Word2", W}, {"Word3", W}}, ps};
}
RecordLayout ChangeUserNameRecord(size_t ps) { return {"ChangeUserName", {{"Size", W}, {"Name", P}}, ps}; }
RecordLayout MemberRecord(size_t ps) {
  return {"AddMember/RemoveMember", {{"Size", W}, {"ListType", W}, {"SignInName", P}}, ps};
}
RecordLayout ChangeMemberGroupRecord(size_t ps) {
  return {"ChangeMemberGroup", {{"Size", W}, {"SignInName", P}, {"GroupId", W}}, ps};
}
RecordLayout ChangeGroupNameRecord(size_t ps) {
  return {"ChangeGroupName", {{"Size", W}, {"GroupId", W}, {"Name", P}}, ps};
}
RecordLayout MenuInfo(size_t ps) {
  return {"TKivMenuInfo",
          {{"Size", W}, {"Request", W}, {"Word2", W}, {"SignInName", P}, {"Caption", P}, {"Word5", W}},
          ps};
}
RecordLayout SessionRequest(size_t ps) { return {"Session/Open", {{"Size", W}, {"SignInName", P}}, ps}; }
RecordLayout FileOpenInfo(size_t ps) {
  return {"TKivFileOpenInfo", {{"Size", W}, {"FileName", P}, {"Folder", P}}, ps};
}

const NativeLayouts& Native() {
  constexpr size_t ps = sizeof(void*);
  // The initialisers go by position and all members share one type, so two swapped lines would
  // still compile and exchange their layouts; keep the order of NativeLayouts. The static is built
  // on the first call, even when threads race to it, and lasts until the program exits, so readers
  // may hold references into it.
  static const NativeLayouts layouts{InfoValue(ps),
                                     ObjectInfo(ps),
                                     MemberInfo(ps),
                                     GroupInfo(ps),
                                     ContactRecord(ps),
                                     NotifyInfo(ps),
                                     MessageInfo(ps),
                                     FontInfo(ps),
                                     FileIORecord(ps),
                                     ConnectRecord(ps),
                                     ChangeUserStatusRecord(ps),
                                     ChangeUserNameRecord(ps),
                                     MemberRecord(ps),
                                     ChangeMemberGroupRecord(ps),
                                     ChangeGroupNameRecord(ps),
                                     MenuInfo(ps),
                                     SessionRequest(ps),
                                     FileOpenInfo(ps)};
  return layouts;
}

}  // namespace kivhost::layouts
