// Turns the records the plug-in hands over into host values, reading them byte by byte at the
// offsets of their layouts and checking each record's Size word. Problems go into `errors`; a null
// or malformed record never crashes the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostTypes.h"
#include "RecordLayout.h"

namespace kivhost {

using DecodeErrors = std::vector<std::string>;

// Strings behind pointers the plug-in passed; null gives an error and an empty string.
std::string ReadText8(uintptr_t pointer, const char* what, DecodeErrors& errors);
std::u16string ReadText16(uintptr_t pointer, const char* what, DecodeErrors& errors);

// Reads the Size word and compares it with the layout; false (and an error) on a mismatch.
bool CheckSizeWord(const RecordReader& reader, const RecordLayout& layout, DecodeErrors& errors);

std::optional<PropertyValue> DecodeInfoValue(uintptr_t pointer, DecodeErrors& errors);

struct ObjectInfoRecord {
  uint32_t Key = 0;
  std::optional<PropertyValue> Value;
};
struct MemberInfoRecord {
  uint32_t ListType = 0;
  std::string SignInName;
  uint32_t Key = 0;
  std::optional<PropertyValue> Value;  // carries the Flags word
};
struct GroupInfoRecord {
  int32_t GroupId = 0;
  uint32_t Key = 0;
  std::optional<PropertyValue> Value;
  uint32_t Reserved = 0;
};
struct ContactRecordData {
  uint32_t ListType = 0;
  std::string SignInName;
};
struct FileIORecordData {
  uint32_t Count = 0;
  uintptr_t Bytes = 0;
};

// Each gives nothing when the record pointer is null or its Size word is wrong.
std::optional<ObjectInfoRecord> DecodeObjectInfo(uintptr_t pointer, DecodeErrors& errors);
std::optional<MemberInfoRecord> DecodeMemberInfo(uintptr_t pointer, DecodeErrors& errors);
std::optional<GroupInfoRecord> DecodeGroupInfo(uintptr_t pointer, DecodeErrors& errors);
std::optional<ContactRecordData> DecodeContactRecord(uintptr_t pointer, DecodeErrors& errors);
std::optional<Notice> DecodeNotifyInfo(uintptr_t pointer, DecodeErrors& errors);
std::optional<FontRecord> DecodeFontInfo(uintptr_t pointer, DecodeErrors& errors);
std::optional<ReceivedMessage> DecodeMessageInfo(uintptr_t pointer, DecodeErrors& errors);
std::optional<FileIORecordData> DecodeFileIORecord(uintptr_t pointer, DecodeErrors& errors);

// A short readable form of a value, for call summaries and the console.
std::string DescribeValue(const PropertyValue& value);
std::string ToUtf8(const std::u16string& text);
// What a person typed (UTF-8) as host text; a malformed sequence becomes U+FFFD.
std::u16string FromUtf8(const std::string& text);

}  // namespace kivhost
