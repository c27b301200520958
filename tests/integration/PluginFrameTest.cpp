// The real plug-in's frame, loaded only through its exports.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>

#include "HostRecords.h"
#include "IniSettings.h"
#include "KivHost.h"
#include "PluginFolder.h"

namespace kivhost {
namespace {

using testing::PluginFolder;

// Compared element by element with what the plug-in registered, so the order counts as well as the
// names: a service added to the plug-in needs its line here at the same position.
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

// Folder is declared before Host because members are built in order and destroyed in reverse: Host
// needs the folder's paths at construction, and it must be gone before the folder with the module
// file is removed.
class PluginFrame : public ::testing::Test {
 protected:
  std::filesystem::path IniFile() const { return PluginIniFile(Folder.Module()); }

  PluginFolder Folder{testing::Msnp8Module()};
  KivHost Host{HostOptions{Folder.Downloads(), Folder.ComLog()}};
};

TEST_F(PluginFrame, InformationStringsBeforeInitialize) {
  // OpenModule and not Load: the information export has to answer while the plug-in has no host
  // table yet.
  ASSERT_TRUE(Host.OpenModule(Folder.Module().string())) << Host.LoadError();
  std::vector<std::string> texts = Host.PluginInfoTexts();
  EXPECT_EQ(texts[0], "0.2.3");
  EXPECT_EQ(texts[1], "Protocol/MSNP8");
  EXPECT_EQ(texts[2], "MSNP8");
  // rfind with position 0 tests for a prefix, so whatever follows in the description is left open.
  EXPECT_EQ(texts[3].rfind("MSN Messenger Protocol Version 8 Plugin for Ondrel", 0), 0u) << texts[3];
  EXPECT_EQ(texts[6], "0.1");

  // A buffer of 10 takes nine characters and the terminating NUL, and the result counts the
  // characters without the NUL.
  PluginInfoAnswer cut = Host.CallGetPluginInfo(3, 10);
  EXPECT_EQ(cut.Result, 9);
  EXPECT_EQ(cut.Text(), "MSN Messe");
  // 7 and -1 lie one step outside the range 0 to 6. The buffer must keep its '#' filling to the
  // last byte, so not even a NUL may be written for a bad index.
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
  // The repeated call answers 0, and the service list must stay as it was: nothing is registered a
  // second time.
  EXPECT_EQ(Host.CallInitialize(Host.SecondTable()), 0);
  EXPECT_EQ(Host.PluginServices(), ProtocolServices);
  // The plug-in still calls the host through the first table.
  Host.Unload();
  EXPECT_TRUE(Host.SecondTableCalls().empty());
}

// Without Initialize the plug-in has no table to call through and no settings read, so Terminate
// has to return 0 without touching the host or creating an INI file.
TEST_F(PluginFrame, TerminateBeforeInitializeCallsNothing) {
  ASSERT_TRUE(Host.OpenModule(Folder.Module().string())) << Host.LoadError();
  EXPECT_EQ(Host.CallTerminate(), 0);
  EXPECT_TRUE(Host.Log().Names(CallKind::Table).empty());
  EXPECT_TRUE(Host.Log().Names(CallKind::HostService).empty());
  EXPECT_FALSE(std::filesystem::exists(IniFile()));
}

TEST_F(PluginFrame, WritesItsIniFileAtTerminate) {
  ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  // Checked before the unload as well, to pin that loading alone doesn't create the file.
  EXPECT_FALSE(std::filesystem::exists(IniFile()));
  Host.Unload();
  // Opened in binary so that both builds see the same bytes; the loop then takes the '\r' off
  // itself. Section lines and key names are gathered in file order, and the values are ignored.
  std::ifstream in(IniFile(), std::ios::binary);
  std::vector<std::string> sections, keys;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("["))
      sections.push_back(line);
    else if (auto equals = line.find('='); equals != std::string::npos)
      keys.push_back(line.substr(0, equals));
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"[Connection]", "[Hotmail]", "[Session]", "[FTP]"}));
  EXPECT_EQ(keys, (std::vector<std::string>{"MsnHost", "MsnPort", "SendPing", "PingInterval", "ProxyHost",
                                            "ProxyPort", "ProxyType", "Browser", "CountFolders",
                                            "NotifyUnreadWhenSignIn", "OpenWhenConnected", "NotifyTyping",
                                            "ForceClient", "UseLocalIP"}));
}

TEST_F(PluginFrame, ReadsItsIniFileAtInitialize) {
  // The plug-in hasn't run yet, so the folder for its INI file has to be made here.
  std::filesystem::create_directories(IniFile().parent_path());
  std::ofstream(IniFile()) << "[Connection]\nMsnPort=0x750\n";
  ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  Host.Unload();
  std::ifstream in(IniFile(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The port goes in as hexadecimal and must come out as decimal: 0x750 is 7 * 256 + 80 = 1872.
  // That proves the value was parsed and written anew, and not just left in the file. The line end
  // must be CRLF on both builds.
  EXPECT_NE(text.find("MsnPort=1872\r\n"), std::string::npos) << text;
}

TEST_F(PluginFrame, AnUnwritableIniFileIsLoggedAndSurvived) {
  // Opening a directory for writing fails whatever rights the user has, which read-only
  // permissions would not ensure.
  std::filesystem::create_directories(IniFile());  // a folder where the file should be
  ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  // CallTerminate is used directly so that its result can be checked: it stays 0 although the
  // settings could not be saved.
  EXPECT_EQ(Host.CallTerminate(), 0);
  std::vector<std::string> log = Host.LogLines();
  ASSERT_EQ(log.size(), 1u);
  // "-", a tab, then "<path> に書き込めません" in the system code page.
  EXPECT_EQ(log[0], "-\t" + IniFile().string() + " \x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1");
}

TEST_F(PluginFrame, MenuServicesGiveTheirCaptions) {
  ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  struct Case {
    const char* Service;
    std::u16string Caption;
  };
  for (const Case& c : {Case{"Protocol/MSNP8/Connection/UIService/Member/0_Nothing", u"-"},
                        Case{"Protocol/MSNP8/Connection/UIService/Member/1_OpenUserProfile", u"プロファイルを開く"}}) {
    // Menu gets 0 here, and the caption is read back from the record.
    // TheProfileEntryOpensTheProfilePage passes 1 to the same services, and there the page is
    // opened.
    HostRecord menu = records::Menu(0, "bob@example.com");
    EXPECT_EQ(Host.CallService(c.Service, 0, menu.Address()), 1) << c.Service;
    std::vector<std::string> errors;
    EXPECT_EQ(records::MenuCaption(menu, errors), c.Caption) << c.Service;
    EXPECT_TRUE(errors.empty()) << c.Service;
  }
}

#ifndef _WIN32
// The stand-in takes the place of the desktop's opener, which only the POSIX platform lets a test
// name; on Windows the page goes to ShellExecute and the user's browser.
TEST_F(PluginFrame, TheProfileEntryOpensTheProfilePage) {
  // A stand-in opener that records what it was asked to open.
  std::filesystem::path opener = Folder.Root() / "opener.sh", seen = Folder.Root() / "opened";
  // The script writes to a .tmp file and then renames it, so the file that the test waits for
  // appears only when it is complete. Each argument goes on a line of its own, and the first is
  // the address.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << seen.string() << ".tmp\nmv " << seen.string()
                        << ".tmp " << seen.string() << "\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  setenv("KIVSYS_OPENER", opener.c_str(), 1);
  ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  HostRecord separator = records::Menu(1, "bob@example.com");
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/UIService/Member/0_Nothing", 0, separator.Address()), 1);
  HostRecord profile = records::Menu(1, "bob@example.com");
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/UIService/Member/1_OpenUserProfile", 0, profile.Address()), 1);
  // The opener is a separate process, so its file may appear after the service has returned; hence
  // the wait of up to five seconds.
  ASSERT_TRUE(Host.RunUntil([&] { return std::filesystem::exists(seen); }, 5000));
  unsetenv("KIVSYS_OPENER");
  std::ifstream in(seen);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "http://members.msn.com/bob@example.com");
}

#endif

// Asks the system whether the module is in the process, without changing that: GetModuleHandleA
// adds no reference, so the question itself can't keep the module loaded. On the other build each
// line of /proc/self/maps describes one mapped region and ends in its file's path, so a single
// match is enough.
bool Mapped(const std::filesystem::path& module) {
#ifdef _WIN32
  return GetModuleHandleA(module.string().c_str()) != nullptr;
#else
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(module.string()) != std::string::npos) return true;
  return false;
#endif
}

// Nothing may keep the module in memory after unload (a thread_local with a destructor would), or
// its destructors, which remove the mailbox page and end the connections, never run.
TEST_F(PluginFrame, UnloadsCompletely) {
  std::filesystem::create_directories(IniFile().parent_path());
  // Points the connection at the local machine, so the Connect below gives the plug-in some
  // connection work without leaving it.
  std::ofstream(IniFile()) << "[Connection]\nMsnHost=127.0.0.1\nMsnPort=1\n";
  ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  HostRecord connect = records::Connect("alice@example.com", "pw", 1);
  Host.CallService("Protocol/MSNP8/Connection/Connect", connect.Address());
  // Without this check a Mapped that could not find the module at all would let the last line
  // pass.
  EXPECT_TRUE(Mapped(Folder.Module()));
  Host.Unload();
  EXPECT_FALSE(Mapped(Folder.Module()));
}

}  // namespace
}  // namespace kivhost
