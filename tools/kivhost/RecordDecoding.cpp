/*
 * Turns records that the plug-in passes as raw addresses into values the host owns, reading fields
 * by name through the native layouts. Most decoders start with Open, then follow the record's
 * pointers to texts and nested blocks. Problems are appended to the caller's error list, and many
 * of them still leave a usable result, so an answer does not mean that no error was added.
 * Pointers are tested only for null, so they must lead to readable memory for the length of the
 * call. The conversions at the end serve text output and input.
 */
#include "RecordDecoding.h"

#include <cstring>

#include "RecordLayouts.h"

namespace kivhost {

namespace {

const layouts::NativeLayouts& L() { return layouts::Native(); }

// Starts reading a record: null pointers and wrong Size words stop here.
std::optional<RecordReader> Open(uintptr_t pointer, const RecordLayout& layout, DecodeErrors& errors) {
  if (pointer == 0) {
    errors.push_back(layout.Name() + ": null record");
    return std::nullopt;
  }
  RecordReader reader(reinterpret_cast<const void*>(pointer), layout);
  if (!CheckSizeWord(reader, layout, errors)) return std::nullopt;
  return reader;
}

// A mismatch is reported but does not stop the decoding. The casts print the words as signed, so
// 0xFFFFFFFF appears as -1.
void ExpectWord(const RecordReader& reader, const RecordLayout& layout, const char* field, uint32_t expected,
                DecodeErrors& errors) {
  uint32_t actual = reader.Word(field);
  if (actual != expected)
    errors.push_back(layout.Name() + ": " + field + " is " + std::to_string(int32_t(actual)) + ", expected " +
                     std::to_string(int32_t(expected)));
}

}  // namespace

// Null yields an empty string plus an error, so the caller can go on with the record's other
// fields. Otherwise the text must end in a zero byte, as nothing else bounds the read.
std::string ReadText8(uintptr_t pointer, const char* what, DecodeErrors& errors) {
  if (pointer == 0) {
    errors.push_back(std::string(what) + ": null text pointer");
    return {};
  }
  return std::string(reinterpret_cast<const char*>(pointer));
}

std::u16string ReadText16(uintptr_t pointer, const char* what, DecodeErrors& errors) {
  if (pointer == 0) {
    errors.push_back(std::string(what) + ": null text pointer");
    return {};
  }
  std::u16string text;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pointer);
  for (;; p += 2) {
    // Each unit is built from two bytes, low byte first, so the text needs no alignment: bytes 41
    // 00 give 0x0041, "A".
    char16_t unit = static_cast<char16_t>(p[0] | p[1] << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

bool CheckSizeWord(const RecordReader& reader, const RecordLayout& layout, DecodeErrors& errors) {
  uint32_t size = reader.Word("Size");
  if (size == layout.Size()) return true;
  errors.push_back(layout.Name() + ": Size word " + std::to_string(size) + ", expected " +
                   std::to_string(layout.Size()));
  return false;
}

// Open is not used here because this block's Size counts the bytes behind Data, not those of the
// block itself.
std::optional<PropertyValue> DecodeInfoValue(uintptr_t pointer, DecodeErrors& errors) {
  const RecordLayout& layout = L().InfoValue;
  if (pointer == 0) {
    errors.push_back("TKivInfoValue: null value block");
    return std::nullopt;
  }
  RecordReader reader(reinterpret_cast<const void*>(pointer), layout);
  uintptr_t data = reader.Pointer("Data");
  uint32_t size = reader.Word("Size");
  if (data == 0) {
    errors.push_back("TKivInfoValue: null data pointer");
    return std::nullopt;
  }
  PropertyValue value;
  uint32_t expectedSize = 0;
  switch (reader.Word("Kind")) {
    case 1:
      value.Kind = ValueKind::Text;
      value.Text = ReadText16(data, "TKivInfoValue text", errors);
      // The length comes from the terminator, not from Size, which is only compared afterwards.
      // The terminator counts too: "hi" needs (2 + 1) * 2 = 6 bytes.
      expectedSize = static_cast<uint32_t>((value.Text.size() + 1) * 2);
      break;
    case 2: {
      value.Kind = ValueKind::Integer;
      // Copying the bytes avoids an aligned read, which the plug-in's pointer may not allow.
      std::memcpy(&value.Integer, reinterpret_cast<const void*>(data), 4);
      expectedSize = 4;
      break;
    }
    case 3: {
      value.Kind = ValueKind::Boolean;
      unsigned char byte = *reinterpret_cast<const unsigned char*>(data);
      // A byte such as 2 is reported yet still read as true.
      if (byte > 1) errors.push_back("TKivInfoValue: boolean byte " + std::to_string(byte));
      value.Boolean = byte != 0;
      expectedSize = 1;
      break;
    }
    default:
      // Without a known kind the data cannot be interpreted, so no value comes back.
      errors.push_back("TKivInfoValue: unknown kind " + std::to_string(reader.Word("Kind")));
      return std::nullopt;
  }
  // A wrong Size is only reported; the value already read is still returned.
  if (size != expectedSize)
    errors.push_back("TKivInfoValue: Size " + std::to_string(size) + ", expected " + std::to_string(expectedSize));
  return value;
}

std::optional<ObjectInfoRecord> DecodeObjectInfo(uintptr_t pointer, DecodeErrors& errors) {
  auto reader = Open(pointer, L().ObjectInfo, errors);
  if (!reader) return std::nullopt;
  // The record is returned even if its value could not be decoded; the key is still useful, and
  // the errors tell why the value is absent.
  return ObjectInfoRecord{reader->Word("Key"), DecodeInfoValue(reader->Pointer("Value"), errors)};
}

std::optional<MemberInfoRecord> DecodeMemberInfo(uintptr_t pointer, DecodeErrors& errors) {
  auto reader = Open(pointer, L().MemberInfo, errors);
  if (!reader) return std::nullopt;
  MemberInfoRecord record;
  record.ListType = reader->Word("ListType");
  record.SignInName = ReadText8(reader->Pointer("SignInName"), "TKivMemberInfo sign-in name", errors);
  record.Key = reader->Word("Key");
  record.Value = DecodeInfoValue(reader->Pointer("Value"), errors);
  // The flags sit in the member record, not in the value block, so they are added after decoding,
  // and only if there is a value to carry them.
  if (record.Value) record.Value->Flags = reader->Word("Flags");
  return record;
}

std::optional<GroupInfoRecord> DecodeGroupInfo(uintptr_t pointer, DecodeErrors& errors) {
  auto reader = Open(pointer, L().GroupInfo, errors);
  if (!reader) return std::nullopt;
  // Reserved is passed on as read, without a check against an expected number.
  return GroupInfoRecord{reader->Int("GroupId"), reader->Word("Key"),
                         DecodeInfoValue(reader->Pointer("Value"), errors), reader->Word("Reserved")};
}

std::optional<ContactRecordData> DecodeContactRecord(uintptr_t pointer, DecodeErrors& errors) {
  auto reader = Open(pointer, L().ContactRecord, errors);
  if (!reader) return std::nullopt;
  return ContactRecordData{reader->Word("ListType"),
                           ReadText8(reader->Pointer("SignInName"), "TKivContactRecord sign-in name", errors)};
}

std::optional<Notice> DecodeNotifyInfo(uintptr_t pointer, DecodeErrors& errors) {
  const RecordLayout& layout = L().NotifyInfo;
  auto reader = Open(pointer, layout, errors);
  if (!reader) return std::nullopt;
  // These two words have fixed contents; a difference is recorded and the notice is still decoded.
  ExpectWord(*reader, layout, "MinusOne", uint32_t(-1), errors);
  ExpectWord(*reader, layout, "Zero", 0, errors);
  Notice notice;
  notice.Text = ReadText16(reader->Pointer("Text"), "TKivNotifyInfo text", errors);
  notice.Kind = reader->Int("Kind");
  // Kept as a plain address and not called here. Null is no error, since a notice may have no
  // click handler.
  notice.OnClick = reader->Pointer("OnClick");
  notice.ClickData = reader->Pointer("ClickData");
  return notice;
}

std::optional<FontRecord> DecodeFontInfo(uintptr_t pointer, DecodeErrors& errors) {
  const RecordLayout& layout = L().FontInfo;
  // Null is returned without an error, leaving it to the caller to decide whether a missing font
  // matters.
  if (pointer == 0) return std::nullopt;
  RecordReader reader(reinterpret_cast<const void*>(pointer), layout);
  ExpectWord(reader, layout, "First", 0, errors);
  FontRecord font;
  // A null name is accepted and leaves FontName empty, unlike the texts read without this test.
  if (uintptr_t name = reader.Pointer("FontName")) font.FontName = ReadText16(name, "TKivFontInfo name", errors);
  font.Charset = reader.Int("Charset");
  font.FontSize = reader.Int("FontSize");
  font.Color = reader.Int("Color");
  font.BackColor = reader.Int("BackColor");
  font.Style = reader.Word("Style");
  return font;
}

std::optional<ReceivedMessage> DecodeMessageInfo(uintptr_t pointer, DecodeErrors& errors) {
  const RecordLayout& layout = L().MessageInfo;
  auto reader = Open(pointer, layout, errors);
  if (!reader) return std::nullopt;
  ExpectWord(*reader, layout, "Reserved", 0, errors);
  ReceivedMessage message;
  message.Sender = ReadText8(reader->Pointer("Sender"), "TKivMessageInfo sender", errors);
  message.Text = ReadText16(reader->Pointer("Text"), "TKivMessageInfo text", errors);
  message.Font = DecodeFontInfo(reader->Pointer("Font"), errors);
  // An empty font can only mean a null pointer, as DecodeFontInfo has no other way to return
  // nothing.
  if (!message.Font) errors.push_back("TKivMessageInfo: null font record");
  return message;
}

std::optional<FileIORecordData> DecodeFileIORecord(uintptr_t pointer, DecodeErrors& errors) {
  auto reader = Open(pointer, L().FileIORecord, errors);
  if (!reader) return std::nullopt;
  FileIORecordData record{reader->Word("Count"), reader->Pointer("Bytes")};
  // Null is accepted with a Count of 0, where there are no bytes to move. The buffer is not
  // copied, so Bytes stays the plug-in's address.
  if (record.Bytes == 0 && record.Count > 0) {
    errors.push_back("TKivFileIORecord: null buffer");
    return std::nullopt;
  }
  return record;
}

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high and a low surrogate join into one code point, and ++i consumes the second: D83D DE00
    // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      // Six bits go into each trailing byte, the rest into the lead: 0xE9 becomes C3 A9.
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    // The lead byte's top bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a continuation byte.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // This bound must hold before the loop reads the trailing bytes, or a sequence cut off at the
    // end would read past the text.
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (byte(i + k) & 0xC0) == 0x80;
      c = c << 6 | (byte(i + k) & 0x3F);
    }
    // The lowest code point that needs each length, indexed by length. It rejects overlong forms:
    // C0 80 decodes to 0, below 0x80.
    static constexpr uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || c < Smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      out += u'\uFFFD';
      // Only one byte is skipped, so decoding resumes at the next one: E2 41 gives U+FFFD and then
      // "A".
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // Reverses the joining in ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D
      // and lower ten DE00.
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += length;
  }
  return out;
}

std::string DescribeValue(const PropertyValue& value) {
  std::string text;
  switch (value.Kind) {
    case ValueKind::Text: text = "\"" + ToUtf8(value.Text) + "\""; break;
    case ValueKind::Integer: text = std::to_string(value.Integer); break;
    case ValueKind::Boolean: text = value.Boolean ? "true" : "false"; break;
  }
  // Flags appear only when set: integer 5 with flags 2 reads "5 flags 2".
  if (value.Flags != 0) text += " flags " + std::to_string(value.Flags);
  return text;
}

}  // namespace kivhost
