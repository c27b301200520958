// The real plug-in in the test host, signed in against the independent test server, and at the
// end unloaded with nothing of its own left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "HostRecords.h"
#include "IniSettings.h"
#include "KivHost.h"
#include "PluginFolder.h"
#include "TestServer.h"

namespace kivhost {

// The two accounts every test's server has.
inline const std::string Alice = "alice@example.com", Bob = "bob@example.com";

class AccountFixture : public ::testing::Test {
 protected:
  // Starts the server and loads the plug-in with settings pointing at it, plus extraSettings
  // (lines for the "Connection"-free sections, e.g. "[Hotmail]\nCountFolders=1\n"), where
  // @GATEWAY@ stands for the server's gateway, host:port.
  void Start(const std::vector<std::string>& switches = {}, std::string extraSettings = "", int msnPort = 0) {
    Server = std::make_unique<testing_server::TestServer>(Accounts, switches);
    ASSERT_TRUE(Server->Started()) << "the test server did not start";
    const std::string gateway = "127.0.0.1:" + std::to_string(Server->ports().Gateway);
    for (std::size_t at; (at = extraSettings.find("@GATEWAY@")) != std::string::npos;)
      extraSettings.replace(at, 9, gateway);
#ifdef _WIN32
    // WinInet trusts the system's store, where the test script has put the test CA.
#else
    setenv("MSNP8_CA_FILE", Server->ports().CaFile.c_str(), 1);
#endif
    std::filesystem::create_directories(IniFile().parent_path());
    std::ofstream(IniFile()) << "[Connection]\nMsnHost=127.0.0.1\nMsnPort="
                             << (msnPort ? msnPort : Server->ports().Dispatch)
                             << "\nNexusHost="
                             << (NexusHost.empty() ? "localhost:" + std::to_string(Server->ports().Https) : NexusHost)
                             << "\n"
                             << extraSettings;
    // The transfers of these tests stay on this computer: no router is asked (the router lab's
    // tests do that), unless a test says otherwise.
    std::string error;
    if (extraSettings.find("UsePortMapping") == std::string::npos) {
      ASSERT_TRUE(WriteIniSettings(IniFile(), {{"FTP", "UsePortMapping", "0"}}, error)) << error;
    }
    ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
  }

  // The plug-in goes as the host ends it. The module's own count reports blocks never freed in a
  // message box at unload (the Windows build; LeakSanitizer watches the Linux one).
  void TearDown() override {
    Host.Unload();
    for (const MessageBoxCall& box : Host.MessageBoxes()) ADD_FAILURE() << box.Caption << "\t" << box.Text;
  }

  // Every value written to one integer key of a connection, in order.
  std::vector<int32_t> ConnectionInts(uintptr_t handle, uint32_t key) const {
    std::vector<int32_t> values;
    for (const PropertyWrite& write : Host.Properties().History())
      if (write.Address.Target == PropertyTarget::Connection && write.Address.Object == handle &&
          write.Address.Key == key)
        values.push_back(write.Value.Integer);
    return values;
  }

  std::vector<std::u16string> NoticeTexts() const {
    std::vector<std::u16string> texts;
    for (const Notice& notice : Host.Notices()) texts.push_back(notice.Text);
    return texts;
  }

  // The last line the plug-in sent to a server, without its mark; "" when it sent none.
  std::string LastSent() const {
    std::string last;
    for (const std::string& line : Host.LogLines())
      if (line.rfind("C\t", 0) == 0) last = line.substr(2);
    return last;
  }

  std::string AllLog() const {
    std::string all;
    for (const std::string& line : Host.LogLines()) all += line + "\n";
    return all;
  }

  bool Logged(const std::string& start) const {
    for (const std::string& line : Host.LogLines())
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }

  // Waits until the host shows the account ended (state 0).
  bool WaitEnded(uintptr_t handle) {
    return Host.RunUntil([&] { return Int(handle, 2002) == 0; }, 15000);
  }

  // The user signs the account out in the host and in again; the new handle once it is signed in,
  // else 0.
  uintptr_t SignInAgain(uintptr_t handle, const std::string& name, const std::string& password) {
    if (Host.CallService("Protocol/MSNP8/Connection/Disconnect", handle) == 0) return 0;
    uintptr_t again = Connect(name, password);
    return again != 0 && WaitSignedIn(again) ? again : 0;
  }

  std::filesystem::path IniFile() const { return PluginIniFile(Folder.Module()); }
  std::filesystem::path DataFolder() const { return IniFile().parent_path(); }

  uintptr_t Connect(const std::string& signInName, const std::string& password, uint32_t status = 1) {
    HostRecord record = records::Connect(signInName, password, status);
    return static_cast<uintptr_t>(Host.CallService("Protocol/MSNP8/Connection/Connect", record.Address()));
  }

  intptr_t Call(const std::string& service, uintptr_t handle, const HostRecord& record) {
    return Host.CallService("Protocol/MSNP8/Connection/" + service, handle, record.Address());
  }

  std::optional<int32_t> Int(uintptr_t handle, uint32_t key) const {
    auto value = Host.Property(PropertyTarget::Connection, handle, key);
    return value ? std::optional<int32_t>(value->Integer) : std::nullopt;
  }

  std::u16string Text(uintptr_t handle, uint32_t key) const {
    auto value = Host.Property(PropertyTarget::Connection, handle, key);
    return value ? value->Text : u"";
  }

  bool WaitSignedIn(uintptr_t handle) {
    return Host.RunUntil([&] { return Int(handle, 2002) == 1 && Int(handle, 1002) != 0; }, 15000);
  }

  // Connects and waits until signed in; the connection handle.
  uintptr_t SignIn(const std::string& name, const std::string& password) {
    uintptr_t connection = Connect(name, password);
    EXPECT_TRUE(WaitSignedIn(connection)) << name;
    return connection;
  }

  // Waits until the account shows the contact with that status.
  bool WaitStatus(uintptr_t connection, const std::string& contact, int32_t status) {
    return Host.RunUntil(
        [&] {
          auto value = Host.MemberProperty(connection, 0, contact, 1002);
          return value && value->Integer == status;
        },
        10000);
  }

  // Waits until the server has received a line of the account that matches pattern.
  bool WaitReceived(const std::string& account, const std::string& pattern, int timeoutMs = 5000) {
    std::regex wanted(pattern);
    return Host.RunUntil(
        [&] {
          for (const auto& line : Server->Received(account))
            if (std::regex_search(line, wanted)) return true;
          Host.RunFor(20);
          return false;
        },
        timeoutMs);
  }

  // The received lines of the account that match pattern.
  std::vector<std::string> ReceivedMatching(const std::string& account, const std::string& pattern) const {
    std::regex wanted(pattern);
    std::vector<std::string> found;
    for (const auto& line : Server->Received(account))
      if (std::regex_search(line, wanted)) found.push_back(line);
    return found;
  }

  bool WaitNotice(const std::u16string& text, int timeoutMs = 5000) {
    return Host.RunUntil([&] { return HasNotice(text); }, timeoutMs);
  }

  bool HasNotice(const std::u16string& text) const {
    for (const auto& notice : Host.Notices())
      if (notice.Text == text) return true;
    return false;
  }

  std::string Accounts = testing_server::DemoAccounts();  // the server's accounts file, for Start
  std::string NexusHost;  // the Passport nexus as host:port, for Start; "" for the test server's
  testing::PluginFolder Folder{testing::Msnp8Module()};
  KivHost Host{HostOptions{Folder.Downloads(), Folder.ComLog()}};
  std::unique_ptr<testing_server::TestServer> Server;
};

}  // namespace kivhost
