// The host's record layouts and decoding, against byte images built by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "RecordDecoding.h"
#include "RecordLayouts.h"

namespace kivhost {
namespace {

// Make builds a layout for the pointer size it is given, 4 or 8, so one build can check both.
struct SizeCase {
  const char* Name;
  RecordLayout (*Make)(size_t);
  size_t Size32;
  size_t Size64;
};

TEST(RecordLayout, SizesForBothPointerSizes) {
  // The 64-bit sizes include the gaps that alignment makes. MemberInfo has six fields: at 4 bytes
  // each they take 24. With 8-byte pointers they start at 0, 4, 8, 16, 24 and 32, and the end at
  // 36 is rounded up to 40.
  const SizeCase cases[] = {
      {"InfoValue", layouts::InfoValue, 12, 24},       {"ObjectInfo", layouts::ObjectInfo, 12, 16},
      {"MemberInfo", layouts::MemberInfo, 24, 40},     {"GroupInfo", layouts::GroupInfo, 20, 32},
      {"ContactRecord", layouts::ContactRecord, 12, 16}, {"NotifyInfo", layouts::NotifyInfo, 28, 48},
      {"MessageInfo", layouts::MessageInfo, 20, 40},   {"FontInfo", layouts::FontInfo, 28, 40},
      {"FileIORecord", layouts::FileIORecord, 12, 16}, {"Connect", layouts::ConnectRecord, 20, 32},
      {"ChangeUserStatus", layouts::ChangeUserStatusRecord, 16, 16},
      {"ChangeUserName", layouts::ChangeUserNameRecord, 8, 16},
      {"Member", layouts::MemberRecord, 12, 16},       {"ChangeMemberGroup", layouts::ChangeMemberGroupRecord, 12, 24},
      {"ChangeGroupName", layouts::ChangeGroupNameRecord, 12, 16}, {"MenuInfo", layouts::MenuInfo, 24, 40},
      {"SessionRequest", layouts::SessionRequest, 8, 16}, {"FileOpenInfo", layouts::FileOpenInfo, 12, 24},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(c.Make(4).Size(), c.Size32) << c.Name;
    EXPECT_EQ(c.Make(8).Size(), c.Size64) << c.Name;
  }
}

#if UINTPTR_MAX == UINT32_MAX
// The records as the 32-bit host and plug-in exchange them, in the layouts this build uses itself:
// every field a 32-bit word, no gaps (the font record has no size word; its seven words are its
// size). One late field of each pins the order. Only a 32-bit build has them as its own.
TEST(RecordLayout, ThisBuildsRecordsAreThe32BitHostRecords) {
  // The native layouts are the ones for this build's own pointer size, so these checks also cover
  // how that size is chosen.
  const layouts::NativeLayouts& native = layouts::Native();
  struct Case {
    const RecordLayout& Layout;
    size_t Size;
    const char* Field;
    size_t Offset;
  };
  const Case cases[] = {
      {native.InfoValue, 12, "Size", 8},        {native.ObjectInfo, 12, "Value", 8},
      {native.MemberInfo, 24, "Flags", 20},     {native.GroupInfo, 20, "Reserved", 16},
      {native.NotifyInfo, 28, "ClickData", 24}, {native.ContactRecord, 12, "SignInName", 8},
      {native.MenuInfo, 24, "Caption", 16},     {native.MessageInfo, 20, "Font", 12},
      {native.FontInfo, 28, "Style", 24},       {native.FileIORecord, 12, "Bytes", 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Layout.Size(), c.Size) << c.Layout.Name();
    EXPECT_EQ(c.Layout.Offset(c.Field), c.Offset) << c.Layout.Name() << "." << c.Field;
  }
}
#endif

TEST(RecordLayout, ReadsA32BitMemberRecordAtItsOffsets) {
  // The words are little-endian: 0xE9, 3 is 3 * 256 + 233 = 1001, and 0x78, 0x56, 0x34, 0x12 is
  // 0x12345678.
  const unsigned char image[24] = {24, 0, 0, 0,  2,    0,    0,    0,    0x78, 0x56, 0x34, 0x12,
                                   0xE9, 3, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE, 2,    0,    0,    0};
  RecordLayout layout = layouts::MemberInfo(4);
  // The reader takes the pointer size from the layout and hands pointers back as numbers. The two
  // here lead nowhere and must not be followed, which is why this test can run on 64-bit builds
  // too.
  RecordReader reader(image, layout);
  EXPECT_EQ(reader.Word("Size"), 24u);
  EXPECT_EQ(reader.Word("ListType"), 2u);
  EXPECT_EQ(reader.Pointer("SignInName"), 0x12345678u);
  EXPECT_EQ(reader.Word("Key"), 1001u);
  EXPECT_EQ(reader.Pointer("Value"), 0xDEADBEEFu);
  EXPECT_EQ(reader.Word("Flags"), 2u);
}

// A 64-bit image written at offsets worked out by hand, with real pointers in it (so these tests
// hold on 64-bit builds only).
class Image64 {
 public:
  // T decides how many bytes are written, so a field's width has to be named where the literal's
  // own type would be wrong. memcpy allows any type at any offset.
  template <typename T>
  void Put(size_t offset, T value) {
    std::memcpy(Bytes + offset, &value, sizeof value);
  }
  uintptr_t Address() const { return reinterpret_cast<uintptr_t>(Bytes); }
  // Aligned for the 8-byte pointers stored in it, and zeroed so that gaps and fields a test
  // doesn't set read as 0.
  alignas(8) unsigned char Bytes[64] = {};
};

TEST(RecordDecoding, MemberRecordWithFlagsFrom64BitImage) {
  if (sizeof(void*) != 8) GTEST_SKIP();
  Image64 value;
  const char16_t text[] = u"Bob";
  // The value block: kind at 0, data pointer at 8, size in bytes at 16. "Bob" takes three
  // characters and a NUL of two bytes each, so 8.
  value.Put<uint32_t>(0, 1);
  value.Put(8, reinterpret_cast<uintptr_t>(text));
  value.Put<uint32_t>(16, 8);
  Image64 record;
  const char name[] = "bob@example.com";
  // The pointers at 8 and 24 must be 8-byte aligned, which leaves bytes 20 to 23 unused after the
  // key at 16.
  record.Put<uint32_t>(0, 40);
  record.Put<uint32_t>(4, 1);
  record.Put(8, reinterpret_cast<uintptr_t>(name));
  record.Put<uint32_t>(16, 1001);
  record.Put(24, value.Address());
  record.Put<uint32_t>(32, 2);

  DecodeErrors errors;
  auto decoded = DecodeMemberInfo(record.Address(), errors);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(decoded->ListType, 1u);
  EXPECT_EQ(decoded->SignInName, "bob@example.com");
  EXPECT_EQ(decoded->Key, 1001u);
  ASSERT_TRUE(decoded->Value);
  EXPECT_EQ(decoded->Value->Text, u"Bob");
  // The flags stand in the member record at offset 32, not in the value block, yet they come out
  // with the decoded value.
  EXPECT_EQ(decoded->Value->Flags, 2u);

  // A wrong size word means the other offsets can't be relied on, so the whole record is refused
  // with this single error.
  record.Put<uint32_t>(0, 24);  // the 32-bit size
  errors.clear();
  EXPECT_FALSE(DecodeMemberInfo(record.Address(), errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "TKivMemberInfo: Size word 24, expected 40");
}

TEST(RecordDecoding, ValueBlockSizeMustMatchItsValue) {
  if (sizeof(void*) != 8) GTEST_SKIP();
  struct Case {
    uint32_t Kind;
    uint32_t Size;
    bool Fine;
  };
  const char16_t text[] = u"MSNP8(1)";  // eight characters: 18 bytes with the NUL
  int32_t integer = 5;
  unsigned char boolean = 1;
  // The size must fit the kind exactly: text counts its NUL, so eight characters need (8 + 1) * 2
  // = 18 and 16 is refused; an integer needs 4 and a boolean 1.
  const Case cases[] = {{1, 18, true}, {1, 16, false}, {2, 4, true}, {2, 1, false}, {3, 1, true}, {3, 4, false}};
  for (const Case& c : cases) {
    Image64 value;
    const void* data = c.Kind == 1 ? static_cast<const void*>(text) : c.Kind == 2 ? static_cast<const void*>(&integer)
                                                                                   : &boolean;
    value.Put(0, c.Kind);
    value.Put(8, reinterpret_cast<uintptr_t>(data));
    value.Put(16, c.Size);
    DecodeErrors errors;
    auto decoded = DecodeInfoValue(value.Address(), errors);
    // Unlike a wrong record size, a wrong value size is only reported: a decoded value still comes
    // back.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(errors.empty(), c.Fine) << "kind " << c.Kind << " size " << c.Size;
  }
}

// The errors collect in one list over several calls, one for each null address, so three calls
// leave three.
TEST(RecordDecoding, NullPointersAreErrorsNotCrashes) {
  DecodeErrors errors;
  EXPECT_FALSE(DecodeObjectInfo(0, errors));
  EXPECT_FALSE(DecodeNotifyInfo(0, errors));
  EXPECT_FALSE(DecodeInfoValue(0, errors));
  EXPECT_EQ(errors.size(), 3u);
}

TEST(RecordDecoding, NoticeChecksItsFixedWords) {
  if (sizeof(void*) != 8) GTEST_SKIP();
  Image64 notice;
  const char16_t text[] = u"Socket Error #10061";
  // Bytes 28 to 39 are never written and stay 0. The click data at 40 is written at full pointer
  // width.
  notice.Put<uint32_t>(0, 48);
  notice.Put(8, reinterpret_cast<uintptr_t>(text));
  notice.Put<int32_t>(16, -1);
  notice.Put<int32_t>(20, 1);
  notice.Put<int32_t>(24, 0);
  notice.Put<uintptr_t>(40, 99);
  DecodeErrors errors;
  auto decoded = DecodeNotifyInfo(notice.Address(), errors);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(decoded->Text, u"Socket Error #10061");
  EXPECT_EQ(decoded->Kind, 1);
  EXPECT_EQ(decoded->OnClick, 0u);
  EXPECT_EQ(decoded->ClickData, 99u);

  // Only the fixed word changes, and the list was still empty, so the one error must come from it.
  // The message gives both the value found and the value expected.
  notice.Put<int32_t>(16, 0);
  decoded = DecodeNotifyInfo(notice.Address(), errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "TKivNotifyInfo: MinusOne is 0, expected -1");
}

}  // namespace
}  // namespace kivhost
