// The host end to end with the tests' own stand-in plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "HostRecords.h"
#include "KivHost.h"
#include "PluginFolder.h"
#include "RecordLayouts.h"

namespace kivhost {
namespace {

using testing::PluginFolder;

// Binary mode keeps the bytes as the host wrote them. A file that can't be opened gives an empty
// string, so a missing file shows up as a failed comparison in the caller.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class StandIn : public ::testing::Test {
 protected:
  // A failed load is fatal here, so the test body doesn't run against a host without a plug-in.
  void SetUp() override { ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError(); }

  // Folder must stay declared before Host: the host's options are built from its paths, and
  // members are destroyed in reverse order, so the host goes first.
  PluginFolder Folder{STANDIN_PLUGIN_PATH};
  KivHost Host{HostOptions{Folder.Downloads(), Folder.ComLog()}};
};

TEST_F(StandIn, LoadsThroughTheExportsAndRaisesModulesLoaded) {
  // The list is compared in order, which is the order of the create calls in the plug-in's
  // Initialize.
  EXPECT_EQ(Host.PluginServices(), (std::vector<std::string>{"Protocol/STANDIN/Run", "Protocol/STANDIN/ReadConnect",
                                                              "Protocol/STANDIN/EchoMessage", "Protocol/STANDIN/Menu"}));
  EXPECT_EQ(Host.HookedEvents(), std::vector<std::string>{"System/OnModulesLoaded"});
  // The plug-in writes this line from its event hook, so it proves that the hook really ran, while
  // HookedEvents shows only that it was registered.
  EXPECT_EQ(Host.LogLines(), std::vector<std::string>{"-\tmodules loaded"});
  EXPECT_EQ(Host.PluginInfoTexts()[1], "Protocol/STANDIN");
  EXPECT_EQ(Host.Log().Names(CallKind::Export).front(), "Initialize");
  EXPECT_EQ(Host.Log().Names(CallKind::Event), std::vector<std::string>{"System/OnModulesLoaded"});
  EXPECT_TRUE(Host.Errors().empty());
}

// Run passes one of each kind of record to the host, and the checks below follow RunScenario step
// by step. A value that differs here points to a field read at the wrong offset or with the wrong
// size.
TEST_F(StandIn, WhatThePluginReportsLandsInTheHost) {
  uintptr_t connection = static_cast<uintptr_t>(Host.CallService("Protocol/STANDIN/Run"));
  ASSERT_NE(connection, 0u);
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors().front();
  EXPECT_EQ(Host.Connections(), std::vector<uintptr_t>{connection});

  EXPECT_EQ(Host.Property(PropertyTarget::Connection, connection, 2001)->Text, u"STANDIN(1)");
  EXPECT_EQ(Host.Objects().Members(connection), (std::vector<MemberEntry>{{2, "bob@example.com"}}));
  // A member is addressed by list type and sign-in name together, here 2 and bob, the same pair
  // that Members/Add was given.
  auto status = Host.MemberProperty(connection, 2, "bob@example.com", 1002);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Kind, ValueKind::Integer);
  EXPECT_EQ(status->Integer, 1);
  EXPECT_EQ(status->Flags, 2u);
  EXPECT_EQ(Host.Objects().Groups(connection), std::vector<int32_t>{3});
  // The plug-in hands over a single byte holding 1, not a 32-bit integer, and the host must read
  // it as a boolean.
  EXPECT_TRUE(Host.GroupProperty(connection, 3, 1002)->Boolean);

  ASSERT_EQ(Host.Sessions().size(), 1u);
  uintptr_t session = Host.Sessions()[0];
  EXPECT_EQ(Host.Objects().SessionMembers(session), std::vector<std::string>{"bob@example.com"});
  // False has to arrive as a stored value: the property must exist and be a boolean, which a
  // property never written would not satisfy.
  auto typing = Host.SessionMemberProperty(session, "bob@example.com", 1008);
  ASSERT_TRUE(typing);
  EXPECT_EQ(typing->Kind, ValueKind::Boolean);
  EXPECT_FALSE(typing->Boolean);

  ASSERT_EQ(Host.Messages().size(), 1u);
  ReceivedMessage message = Host.Messages()[0];
  EXPECT_EQ(message.Session, session);
  EXPECT_EQ(message.Sender, "bob@example.com");
  EXPECT_EQ(message.Text, u"hi there");
  ASSERT_TRUE(message.Font);
  EXPECT_EQ(message.Font->FontName, u"Arial");
  EXPECT_EQ(message.Font->FontSize, 10);
  EXPECT_EQ(message.Font->Color, 255);
  EXPECT_EQ(message.Font->BackColor, -1);
  // The plug-in combines two style bits, 2 | 8 = 10.
  EXPECT_EQ(message.Font->Style, 10u);

  ASSERT_EQ(Host.Notices().size(), 1u);
  EXPECT_EQ(Host.Notices()[0].Text, u"hello from the stand-in");
  // The click calls back into the plug-in with the data given in the notice: Clicked gets 41 and
  // answers 42, so both the function pointer and its argument came through.
  EXPECT_EQ(Host.ClickNotice(0), 42);

  EXPECT_EQ(ReadFile(Folder.Downloads() / "standin.txt"), "hello");
  // The plug-in closes its file at the end, so no handle may be left open.
  EXPECT_EQ(Host.FileIO().OpenCount(), 0u);
  // The plug-in logs this line without a line end; the newline matched here is added on the host's
  // side.
  EXPECT_NE(ReadFile(Folder.ComLog()).find("C\tVER 1 MSNP8 CVR0\n"), std::string::npos);

  // The history keeps the order of the writes.
  std::vector<PropertyWrite> history = Host.Properties().History();
  // Only the four SetInfo calls count as writes. Adding the member, the group or the session
  // member leaves no entry.
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0].Address.Target, PropertyTarget::Connection);
  EXPECT_EQ(history[1].Address.Target, PropertyTarget::Member);
  EXPECT_EQ(history[2].Address.Target, PropertyTarget::Group);
  EXPECT_EQ(history[3].Address.Target, PropertyTarget::SessionMember);
}

TEST_F(StandIn, WorkPostedByThePluginRunsInTheHostLoop) {
  Host.CallService("Protocol/STANDIN/Run");
  // Posting must only queue the work. If it ran inside the service call, the line would be in the
  // log already and this check would fail.
  EXPECT_FALSE(Contains(Host.LogLines(), "-\tposted work ran"));
  EXPECT_TRUE(Host.RunUntil([&] { return Contains(Host.LogLines(), "-\tposted work ran"); }, 2000));
}

TEST_F(StandIn, RefusedCreationsGiveZeroAndNothingElse) {
  // Without a connection RunScenario returns at once, so neither a property nor any other object
  // may appear.
  Host.SetRefuseCreate(ObjectKind::Connection, true);
  EXPECT_EQ(Host.CallService("Protocol/STANDIN/Run"), 0);
  EXPECT_TRUE(Host.Connections().empty());
  EXPECT_TRUE(Host.Properties().History().empty());

  Host.SetRefuseCreate(ObjectKind::Connection, false);
  Host.SetRefuseCreate(ObjectKind::Session, true);
  // A refused session doesn't stop the scenario: it still returns its connection, and goes on to
  // use session handle 0, which must not produce a message.
  EXPECT_NE(Host.CallService("Protocol/STANDIN/Run"), 0);
  EXPECT_TRUE(Host.Sessions().empty());
  EXPECT_TRUE(Host.Messages().empty());
}

// This is the opposite direction to Run: the host lays the records out from its own tables, and
// the plug-in reads them through structs laid out by the compiler.
TEST_F(StandIn, RecordsTheHostBuildsMatchTheCompilersLayout) {
  HostRecord connect = records::Connect("Alice@Example.com", "secret", 5);
  Host.CallService("Protocol/STANDIN/ReadConnect", connect.Address());
  // The size printed is the record's own first word as the plug-in read it, so it must equal the
  // size in the host's layout table.
  EXPECT_EQ(Host.LogLines().back(),
            "-\tconnect " + std::to_string(layouts::Native().ConnectRecord.Size()) + " Alice@Example.com secret 5");

  // Run supplies the session to echo into and the connection for the menu call. It also leaves a
  // message of its own, which is why the echoed one is taken from the back of the list.
  uintptr_t connection = static_cast<uintptr_t>(Host.CallService("Protocol/STANDIN/Run"));
  uintptr_t session = Host.Sessions().at(0);
  FontRecord font;
  font.FontName = u"MS Gothic";
  font.Charset = 128;
  font.FontSize = 9;
  font.Color = 0xFF0000;
  font.Style = 4;
  HostRecord message = records::Message(u"line one\r\nline two", font);
  Host.CallService("Protocol/STANDIN/EchoMessage", session, message.Address());
  ReceivedMessage echoed = Host.Messages().back();
  EXPECT_EQ(echoed.Sender, "echo@example.com");
  EXPECT_EQ(echoed.Text, u"line one\r\nline two");
  ASSERT_TRUE(echoed.Font);
  EXPECT_EQ(echoed.Font->FontName, u"MS Gothic");
  EXPECT_EQ(echoed.Font->Charset, 128);
  EXPECT_EQ(echoed.Font->Color, 0xFF0000);
  EXPECT_EQ(echoed.Font->Style, 4u);

  // Request 0 asks for the caption. The plug-in writes it into the value the record points to, and
  // MenuCaption reads it back from there.
  HostRecord menu = records::Menu(0, "bob@example.com");
  Host.CallService("Protocol/STANDIN/Menu", connection, menu.Address());
  std::vector<std::string> errors;
  EXPECT_EQ(records::MenuCaption(menu, errors), u"Echo");
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(Host.Errors().empty());
}

TEST_F(StandIn, ARecordWithAWrongSizeWordIsAnError) {
  uintptr_t connection = static_cast<uintptr_t>(Host.CallService("Protocol/STANDIN/Run"));
  int32_t value = 7;
  HostRecord info(layouts::Native().ObjectInfo);
  // The reference leads to the child held by info, so filling in block after attaching it still
  // changes what the plug-in call would see.
  HostRecord& block = info.SetChild("Value", HostRecord(layouts::Native().InfoValue));
  block.SetWord("Kind", 2);
  block.SetPointer("Data", reinterpret_cast<uintptr_t>(&value));
  block.SetWord("Size", 4);
  info.SetWord("Key", 1007);
  // With 8-byte pointers the record takes 4 + 4 + 8 = 16 bytes, so 12 can't be right there.
  info.SetWord("Size", 12);  // what a 32-bit build would say
  EXPECT_EQ(Host.CallService("System/Connection/SetInfo", connection, info.Address()), 0);
  // The call must be refused as a whole: it answers 0, stores nothing and leaves exactly one
  // error.
  EXPECT_FALSE(Host.Property(PropertyTarget::Connection, connection, 1007));
  ASSERT_EQ(Host.Errors().size(), 1u);
  EXPECT_NE(Host.Errors()[0].find("Size word 12"), std::string::npos) << Host.Errors()[0];

  // Only the size word changes, which shows that it alone caused the refusal.
  info.SetWord("Size", static_cast<uint32_t>(layouts::Native().ObjectInfo.Size()));
  EXPECT_EQ(Host.CallService("System/Connection/SetInfo", connection, info.Address()), 1);
  EXPECT_EQ(Host.Property(PropertyTarget::Connection, connection, 1007)->Integer, 7);
}

TEST_F(StandIn, TableWordsThatMustNeverBeCalledAreRecorded) {
  // The word is called as a function without arguments, as a plug-in using the wrong table index
  // might do. The host must survive that and name the index.
  reinterpret_cast<intptr_t(KIVAPI*)()>(Host.Table()->Words[4])();
  ASSERT_EQ(Host.Errors().size(), 1u);
  EXPECT_EQ(Host.Errors()[0], "unexpected table word 4 called");
}

// The last log line comes from the plug-in's Terminate, so the log must still work while the
// plug-in is being unloaded. The host's own services stay registered afterwards.
TEST_F(StandIn, UnloadTerminatesAndDropsThePluginsServices) {
  Host.Unload();
  EXPECT_FALSE(Host.IsLoaded());
  EXPECT_EQ(Host.LogLines().back(), "-\tterminated");
  EXPECT_TRUE(Host.PluginServices().empty());
  EXPECT_NE(Host.GetService("System/Connection/Create"), 0u);
}

// The path doesn't exist, so the load must fail with a reason and leave the host unloaded.
TEST(Host, LoadFailsForAModuleWithoutTheExports) {
  KivHost host;
  EXPECT_FALSE(host.Load("/nonexistent/libnothing.so"));
  EXPECT_FALSE(host.LoadError().empty());
  EXPECT_FALSE(host.IsLoaded());
}

}  // namespace
}  // namespace kivhost
