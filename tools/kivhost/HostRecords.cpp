/*
 * Builds the argument records that the host hands to the plug-in's services. HostRecord keeps the
 * raw words, and its setters write through a RecordWriter, which looks a field up by name in the
 * layout. Texts and child records go into containers whose elements stay put, so the addresses
 * written into the words hold as long as the record does. The functions in records pick a native
 * layout, fill it in and return the record by value; the caller must keep it alive while its
 * Address() is in use.
 */
#include "HostRecords.h"

#include "RecordDecoding.h"
#include "RecordLayouts.h"

namespace kivhost {

// The size is rounded up to whole 8-byte units: 20 bytes become (20 + 7) / 8 = 3 units, which is
// 24 bytes. The layout is kept by address and must outlive the record.
HostRecord::HostRecord(const RecordLayout& layout)
    : Layout_(&layout), Storage_((layout.Size() + 7) / 8, 0) {
  if (layout.Has("Size")) SetWord("Size", static_cast<uint32_t>(layout.Size()));
}

void HostRecord::SetWord(const char* field, uint32_t value) {
  RecordWriter(Storage_.data(), *Layout_).SetWord(field, value);
}

void HostRecord::SetPointer(const char* field, uintptr_t value) {
  RecordWriter(Storage_.data(), *Layout_).SetPointer(field, value);
}

void HostRecord::SetText(const char* field, const std::string& text) {
  // A std::list leaves its elements in place when it grows or is moved, so c_str() stays right
  // even for a short text held inside the string object itself. In a vector, a second SetText
  // could move the first text away.
  SetPointer(field, reinterpret_cast<uintptr_t>(Texts8_.emplace_back(text).c_str()));
}

void HostRecord::SetText(const char* field, const std::u16string& text) {
  SetPointer(field, reinterpret_cast<uintptr_t>(Texts16_.emplace_back(text).c_str()));
}

HostRecord& HostRecord::SetChild(const char* field, HostRecord child) {
  // Moving the child keeps its word buffer and list nodes, so pointers already set in it still
  // hold. The unique_ptr keeps the returned reference good when Children_ grows.
  HostRecord& kept = *Children_.emplace_back(std::make_unique<HostRecord>(std::move(child)));
  SetPointer(field, kept.Address());
  return kept;
}

namespace records {

namespace {
const layouts::NativeLayouts& L() { return layouts::Native(); }
}  // namespace

HostRecord Connect(const std::string& signInName, const std::string& password, uint32_t status) {
  HostRecord record(L().ConnectRecord);
  record.SetText("SignInName", signInName);
  record.SetText("Password", password);
  record.SetWord("Status", status);
  return record;
}

HostRecord ChangeUserStatus(uint32_t status) {
  HostRecord record(L().ChangeUserStatusRecord);
  record.SetWord("Status", status);
  return record;
}

HostRecord ChangeUserName(const std::u16string& name) {
  HostRecord record(L().ChangeUserNameRecord);
  record.SetText("Name", name);
  return record;
}

HostRecord Member(uint32_t listType, const std::string& signInName) {
  HostRecord record(L().MemberRecord);
  record.SetWord("ListType", listType);
  record.SetText("SignInName", signInName);
  return record;
}

HostRecord ChangeMemberGroup(const std::string& signInName, int32_t groupId) {
  HostRecord record(L().ChangeMemberGroupRecord);
  record.SetText("SignInName", signInName);
  // The bits are kept: -1 is written as 0xFFFFFFFF.
  record.SetWord("GroupId", static_cast<uint32_t>(groupId));
  return record;
}

HostRecord ChangeGroupName(int32_t groupId, const std::u16string& name) {
  HostRecord record(L().ChangeGroupNameRecord);
  record.SetWord("GroupId", static_cast<uint32_t>(groupId));
  record.SetText("Name", name);
  return record;
}

HostRecord Menu(uint32_t request, const std::string& signInName) {
  HostRecord record(L().MenuInfo);
  record.SetWord("Request", request);
  record.SetText("SignInName", signInName);
  // An empty child must hang on the record before the call, because MenuCaption later reads the
  // answer from it.
  record.SetChild("Caption", HostRecord(L().InfoValue));
  return record;
}

std::optional<std::u16string> MenuCaption(const HostRecord& menu, std::vector<std::string>& errors) {
  uintptr_t caption = menu.Reader().Pointer("Caption");
  RecordReader value(reinterpret_cast<const void*>(caption), L().InfoValue);
  // Both fields still zero means that the child is as Menu made it. That is no error, so it is
  // checked before DecodeInfoValue gets to report one.
  if (value.Word("Kind") == 0 && value.Pointer("Data") == 0) return std::nullopt;
  std::optional<PropertyValue> decoded = DecodeInfoValue(caption, errors);
  if (!decoded) return std::nullopt;
  if (decoded->Kind != ValueKind::Text) {
    errors.push_back("menu caption is not text");
    return std::nullopt;
  }
  return decoded->Text;
}

HostRecord SessionOpen(const std::string& signInName) {
  HostRecord record(L().SessionRequest);
  record.SetText("SignInName", signInName);
  return record;
}

HostRecord Message(const std::u16string& text, const FontRecord& font) {
  HostRecord record(L().MessageInfo);
  record.SetText("Text", text);
  // This is a reference into the record, so the words set below land in the child that Font points
  // to. Without a font name, the FontName pointer stays null.
  HostRecord& fontRecord = record.SetChild("Font", HostRecord(L().FontInfo));
  if (font.FontName) fontRecord.SetText("FontName", *font.FontName);
  fontRecord.SetWord("Charset", static_cast<uint32_t>(font.Charset));
  fontRecord.SetWord("FontSize", static_cast<uint32_t>(font.FontSize));
  fontRecord.SetWord("Color", static_cast<uint32_t>(font.Color));
  fontRecord.SetWord("BackColor", static_cast<uint32_t>(font.BackColor));
  fontRecord.SetWord("Style", font.Style);
  return record;
}

HostRecord FileOpen(const std::string& fileName, const std::string& folder) {
  HostRecord record(L().FileOpenInfo);
  record.SetText("FileName", fileName);
  record.SetText("Folder", folder);
  return record;
}

}  // namespace records
}  // namespace kivhost
