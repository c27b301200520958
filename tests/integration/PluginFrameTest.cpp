// The real plug-in's frame, loaded only through its exports. These need the plug-in frame; against
// the placeholder exports they fail.
#include <gtest/gtest.h>

#include "HostRecords.h"
#include "KivHost.h"
#include "PluginFolder.h"

namespace kivhost {
namespace {

using testing::PluginFolder;

const std::vector<std::string> ProtocolServices = {
    "Protocol/MSNP8/ShowOptionDialog",
    "Protocol/MSNP8/Connection/Connect",
    "Protocol/MSNP8/Connection/Disconnect",
    "Protocol/MSNP8/Session/Open",
    "Protocol/MSNP8/Session/Close",
    "Protocol/MSNP8/Session/InviteMember",
    "Protocol/MSNP8/Session/SendMessage",
    "Protocol/MSNP8/Connection/ChangeUserStatus",
    "Protocol/MSNP8/Connection/ChangeUserName",
    "Protocol/MSNP8/Connection/AddMember",
    "Protocol/MSNP8/Connection/RemoveMember",
    "Protocol/MSNP8/Connection/ChangeMemberGroup",
    "Protocol/MSNP8/Connection/AddGroup",
    "Protocol/MSNP8/Connection/RemoveGroup",
    "Protocol/MSNP8/Connection/ChangeGroupName",
    "Protocol/MSNP8/Connection/OpenMail",
    "Protocol/MSNP8/Session/BeginTyping",
    "Protocol/MSNP8/Session/EndTyping",
    "Protocol/MSNP8/FileSession/Open",
    "Protocol/MSNP8/FileSession/Accept",
    "Protocol/MSNP8/FileSession/Cancel",
    "Protocol/MSNP8/FileSession/Close",
    "Protocol/MSNP8/Connection/UIService/Member/0_Nothing",
    "Protocol/MSNP8/Connection/UIService/Member/1_OpenUserProfile",
};

class PluginFrame : public ::testing::Test {
 protected:
  std::filesystem::path IniFile() const { return Folder.Root() / "libmsnp8" / "libmsnp8.ini"; }

  PluginFolder Folder{MSNP8_PLUGIN_PATH};
  KivHost Host{HostOptions{Folder.Downloads(), Folder.ComLog()}};
};

TEST_F(PluginFrame, InformationStringsBeforeInitialize) {
  ASSERT_TRUE(Host.OpenModule(Folder.Module().string())) << Host.LoadError();
  std::vector<std::string> texts = Host.PluginInfoTexts();
  EXPECT_EQ(texts[0], "0.2.3");
  EXPECT_EQ(texts[1], "Protocol/MSNP8");
  EXPECT_EQ(texts[2], "MSNP8");
  EXPECT_EQ(texts[3].rfind("MSN Messenger Protocol Version 8 Plugin for Ondrel", 0), 0u) << texts[3];
  EXPECT_EQ(texts[6], "0.1");

  PluginInfoAnswer cut = Host.CallGetPluginInfo(3, 10);
  EXPECT_EQ(cut.Result, 9);
  EXPECT_EQ(cut.Text(), "MSN Messe");
  for (int32_t index : {7, -1}) {
    PluginInfoAnswer outside = Host.CallGetPluginInfo(index, 10);
    EXPECT_EQ(outside.Result, 0) << index;
    EXPECT_EQ(outside.Buffer, std::string(10, '#')) << index;
  }
  EXPECT_TRUE(Host.Errors().empty());
}

TEST_F(PluginFrame, RegistersItsServicesInOrderAndHooksModulesLoaded) {
  ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  EXPECT_EQ(Host.PluginServices(), ProtocolServices);
  EXPECT_EQ(Host.HookedEvents(), std::vector<std::string>{"System/OnModulesLoaded"});
  EXPECT_TRUE(Host.Errors().empty());
}

TEST_F(PluginFrame, SecondInitializeKeepsTheFirstTable) {
  ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  EXPECT_EQ(Host.CallInitialize(Host.SecondTable()), 0);
  EXPECT_EQ(Host.PluginServices(), ProtocolServices);
  // The plug-in still calls the host through the first table.
  Host.SetRefuseCreate(ObjectKind::Connection, true);
  HostRecord connect = records::Connect("alice@example.com", "pw", 1);
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/Connect", connect.Address()), 0);
  EXPECT_TRUE(Host.SecondTableCalls().empty());
  EXPECT_EQ(Host.Log().Names(CallKind::HostService), std::vector<std::string>{"System/Connection/Create"});
}

TEST_F(PluginFrame, TerminateBeforeInitializeCallsNothing) {
  ASSERT_TRUE(Host.OpenModule(Folder.Module().string())) << Host.LoadError();
  EXPECT_EQ(Host.CallTerminate(), 0);
  EXPECT_TRUE(Host.Log().Names(CallKind::Table).empty());
  EXPECT_TRUE(Host.Log().Names(CallKind::HostService).empty());
  EXPECT_FALSE(std::filesystem::exists(IniFile()));
}

TEST_F(PluginFrame, WritesItsIniFileAtTerminate) {
  ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  EXPECT_FALSE(std::filesystem::exists(IniFile()));
  Host.Unload();
  EXPECT_TRUE(std::filesystem::exists(IniFile()));
}

TEST_F(PluginFrame, RefusedConnectionCreatesNothing) {
  ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  Host.SetRefuseCreate(ObjectKind::Connection, true);
  HostRecord connect = records::Connect("alice@example.com", "pw", 1);
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/Connect", connect.Address()), 0);
  EXPECT_TRUE(Host.Properties().History().empty());
  EXPECT_TRUE(Host.Errors().empty());
}

TEST_F(PluginFrame, MenuServicesGiveTheirCaptions) {
  ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  struct Case {
    const char* Service;
    std::u16string Caption;
  };
  for (const Case& c : {Case{"Protocol/MSNP8/Connection/UIService/Member/0_Nothing", u"-"},
                        Case{"Protocol/MSNP8/Connection/UIService/Member/1_OpenUserProfile", u"プロファイルを開く"}}) {
    HostRecord menu = records::Menu(0, "bob@example.com");
    EXPECT_EQ(Host.CallService(c.Service, 0, menu.Address()), 1) << c.Service;
    std::vector<std::string> errors;
    EXPECT_EQ(records::MenuCaption(menu, errors), c.Caption) << c.Service;
    EXPECT_TRUE(errors.empty()) << c.Service;
  }
}

}  // namespace
}  // namespace kivhost
