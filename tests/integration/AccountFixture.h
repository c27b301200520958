// The real plug-in in the test host, signed in against the independent test server.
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

class AccountFixture : public ::testing::Test {
 protected:
  // Starts the server and loads the plug-in with settings pointing at it, plus extraSettings
  // (lines for the "Connection"-free sections, e.g. "[Hotmail]\nCountFolders=1\n").
  void Start(const std::vector<std::string>& switches = {}, const std::string& extraSettings = "",
             int msnPort = 0) {
    Server = std::make_unique<testing_server::TestServer>(Accounts, switches);
    ASSERT_TRUE(Server->Started()) << "the test server did not start";
#ifdef _WIN32
    // WinInet trusts the system's store, where the test script has put the test CA.
#else
    setenv("MSNP8_CA_FILE", Server->ports().CaFile.c_str(), 1);
#endif
    std::filesystem::create_directories(IniFile().parent_path());
    std::ofstream(IniFile()) << "[Connection]\nMsnHost=127.0.0.1\nMsnPort="
                             << (msnPort ? msnPort : Server->ports().Dispatch)
                             << "\nNexusHost=localhost:" << Server->ports().Https << "\n"
                             << extraSettings;
    ASSERT_TRUE(Host.Load(Folder.Module().string())) << Host.LoadError();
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
  testing::PluginFolder Folder{testing::Msnp8Module()};
  KivHost Host{HostOptions{Folder.Downloads(), Folder.ComLog()}};
  std::unique_ptr<testing_server::TestServer> Server;
};

}  // namespace kivhost
