/*
 * Checks the records that TKivSetInfo hands to its host by playing the host. FakeTable supplies
 * two callbacks: one answers service names from the map, the other copies the record, the value it
 * points to and the data behind that value. Each test calls some setters and then compares the
 * copied bytes and fields. The map and the captured calls are globals because the callbacks are
 * plain function pointers, so SetUp refills them before each test.
 */
#include "frame/KivInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A host that knows some SetInfo services and keeps a byte image of every record it is handed.
struct Captured {
  TKivWord Service;
  TKivWord Object;
  std::vector<unsigned char> Record;
  // The Data pointer in this copy still refers to the caller's memory; read the bytes from the
  // vector below instead.
  TKivInfoValue Value;
  std::vector<unsigned char> Data;
};

std::vector<Captured> calls;
std::map<std::string, TKivWord> known;

// Zero means that the host lacks the service, and TKivSetInfo then makes no call. File sessions
// are left out of the map for that case.
TKivWord KIVAPI FakeGetService(const char* name) {
  auto found = known.find(name);
  return found == known.end() ? 0 : found->second;
}

// lParam is the record's address as an integer. Everything is copied before returning, so the
// tests don't depend on the record outliving the call.
std::intptr_t KIVAPI FakeCallService(TKivWord service, TKivWord object, TKivWord lParam) {
  Captured c{service, object, {}, {}, {}};
  const auto* bytes = reinterpret_cast<const unsigned char*>(lParam);
  // A record starts with its own size in four bytes. The choice of valueOffset needs the three
  // record types to differ in size; a size it does not recognise is taken as a TKivGroupInfo.
  std::int32_t size;
  std::memcpy(&size, bytes, 4);
  c.Record.assign(bytes, bytes + size);
  // The value pointer is the last pointer field before any trailing words: find it by record size.
  size_t valueOffset = size == sizeof(TKivObjectInfo)   ? offsetof(TKivObjectInfo, Value)
                       : size == sizeof(TKivMemberInfo) ? offsetof(TKivMemberInfo, Value)
                                                        : offsetof(TKivGroupInfo, Value);
  const TKivInfoValue* value;
  std::memcpy(&value, bytes + valueOffset, sizeof value);
  c.Value = *value;
  const auto* data = static_cast<const unsigned char*>(value->Data);
  c.Data.assign(data, data + value->Size);
  calls.push_back(c);
  return 0;
}

TKivPluginInitInfo FakeTable() {
  TKivPluginInitInfo table{};
  table.GetService = &FakeGetService;
  table.CallService = &FakeCallService;
  return table;
}

class KivInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    known = {{"System/Connection/SetInfo", 11},      {"System/Connection/Members/SetInfo", 12},
             {"System/Connection/Groups/SetInfo", 13}, {"System/Session/SetInfo", 14},
             {"System/Session/Members/SetInfo", 15}};
  }
};

// Copies into a real Record because the byte vector promises no suitable alignment for reading in
// place. The captured bytes must number at least sizeof(Record).
template <typename Record>
Record As(const Captured& c) {
  Record record;
  std::memcpy(&record, c.Record.data(), sizeof record);
  return record;
}

}  // namespace

TEST_F(KivInfoTest, TextValueCountsTheTerminatingNul) {
  TKivSetInfo info(FakeTable());
  info.SetConnectionText(7, 2001, u"MSNP8(1)");
  info.SetConnectionText(7, 1001, u"");
  // The host reads a text up to its first NUL (a server may send one in a name): Size stops there too.
  info.SetConnectionText(7, 1001, std::u16string(u"Bo\0b", 4));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].Service, 11u);
  EXPECT_EQ(calls[0].Object, 7u);
  EXPECT_EQ(calls[0].Record.size(), sizeof(TKivObjectInfo));
  EXPECT_EQ(As<TKivObjectInfo>(calls[0]).Key, 2001);
  EXPECT_EQ(calls[0].Value.Kind, KivText);
  // Eight characters and the NUL are 9 units of 2 bytes, so 18.
  EXPECT_EQ(calls[0].Value.Size, 18);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(calls[0].Data.data()), 9),
            std::u16string(u"MSNP8(1)", 9));
  EXPECT_EQ(calls[1].Value.Size, 2);
  EXPECT_EQ(calls[1].Data, (std::vector<unsigned char>{0, 0}));
  // B, o and the NUL are 3 units, so 6 bytes; the b after the embedded NUL is dropped.
  EXPECT_EQ(calls[2].Value.Size, 6);
  EXPECT_EQ(calls[2].Data, (std::vector<unsigned char>{'B', 0, 'o', 0, 0, 0}));
}

TEST_F(KivInfoTest, MemberRecordsCarryListTypeNameAndFlags) {
  TKivSetInfo info(FakeTable());
  info.SetMemberInt(7, "bob@example.com", 1002, 2, 0, 2);
  info.SetSessionMemberBool(9, "bob@example.com", 1008, false);
  ASSERT_EQ(calls.size(), 2u);
  auto member = As<TKivMemberInfo>(calls[0]);
  EXPECT_EQ(member.Size, static_cast<std::int32_t>(sizeof(TKivMemberInfo)));
  EXPECT_EQ(member.Key, 1002);
  EXPECT_EQ(member.Flags, 2);
  EXPECT_EQ(calls[0].Value.Kind, KivInteger);
  EXPECT_EQ(calls[0].Value.Size, 4);
  EXPECT_EQ(calls[0].Data, (std::vector<unsigned char>{2, 0, 0, 0}));
  EXPECT_EQ(calls[1].Service, 15u);
  auto sessionMember = As<TKivMemberInfo>(calls[1]);
  EXPECT_EQ(sessionMember.ListType, 0);
  EXPECT_EQ(sessionMember.Flags, 0);
  EXPECT_EQ(calls[1].Value.Kind, KivBoolean);
  EXPECT_EQ(calls[1].Value.Size, 1);
  EXPECT_EQ(calls[1].Data, (std::vector<unsigned char>{0}));
}

TEST_F(KivInfoTest, GroupRecordAndMissingServices) {
  TKivSetInfo info(FakeTable());
  info.SetGroupBool(7, 5, 1002, true, 0);
  info.SetFileSessionInt(3, 1004, 10);  // the host offers no file-session SetInfo
  ASSERT_EQ(calls.size(), 1u);
  auto group = As<TKivGroupInfo>(calls[0]);
  EXPECT_EQ(group.Size, static_cast<std::int32_t>(sizeof(TKivGroupInfo)));
  EXPECT_EQ(group.GroupId, 5);
  EXPECT_EQ(group.Reserved, 0);
  EXPECT_EQ(calls[0].Data, (std::vector<unsigned char>{1}));
}
