/*
 * Drives TMsnConfig through Load and Save on files in temporary folders. Loading lays the values
 * found in the file over the defaults a fresh object holds, and saving writes a fixed set of keys
 * back. Some settings go one way only: they are read from the file but left out of what Save
 * writes. The saved files are reread as raw bytes, so line ends and key order count as well as
 * values.
 */
#include "config/Config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "platform/PrivateProfile.h"

TEST(Config, MissingFileKeepsTheDefaults) {
  TempFolder folder;
  TMsnConfig config;
  config.Load(folder.Path("none.ini"));
  EXPECT_EQ(config.MsnPort, 1863);
  EXPECT_TRUE(config.SendPing);
  EXPECT_EQ(config.PingInterval, 1);
  EXPECT_TRUE(config.NotifyTyping);
  EXPECT_TRUE(config.OpenWhenConnected);
  EXPECT_EQ(config.ProxyType, 0);
  EXPECT_FALSE(config.CountFolders);
}

TEST(Config, ReadsWhatIsThereAndKeepsTheRest) {
  struct Case {
    const char* Content;
    int Port;
    bool SendPing;
    int ProxyType;
  } cases[] = {
      {"[Connection]\nMsnPort=1864\n", 1864, true, 0},
      {"[Connection]\nMsnPort=0x747\n", 1863, true, 0},
      {"[Connection]\nMsnPort=0X10\n", 16, true, 0},
      {"[Connection]\nMsnPort=port\nSendPing=yes\n", 1863, true, 0},
      {"[Connection]\nSendPing=0\n", 1863, false, 0},
      {"[Connection]\nSendPing=-2\n", 1863, true, 0},
      {"[Connection]\nProxyType=259\n", 1863, true, 3},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    folder.Write("x.ini", c.Content);
    // A new object for each case, since Load leaves alone what the file does not name and an
    // earlier case's values would stay.
    TMsnConfig config;
    config.Load(folder.Path("x.ini"));
    EXPECT_EQ(config.MsnPort, c.Port) << c.Content;
    EXPECT_EQ(config.SendPing, c.SendPing) << c.Content;
    EXPECT_EQ(config.ProxyType, c.ProxyType) << c.Content;
    EXPECT_EQ(config.MsnHost, TMsnConfig().MsnHost) << c.Content;
  }
}

TEST(Config, SaveCreatesTheFolderAndWritesAllKeysInOrder) {
  TempFolder folder;
  std::string file = folder.Path("X/deeper/X.ini");
  TMsnConfig config;
  config.MsnHost = "dispatch.example";
  config.ProxyType = 2;
  config.CountFolders = true;
  config.Save(file);
  // Binary mode, so that Windows does not turn CRLF into LF before the comparison.
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "[Connection]\r\nMsnHost=dispatch.example\r\nMsnPort=1863\r\nSendPing=1\r\n"
            "PingInterval=1\r\nProxyHost=\r\nProxyPort=0\r\nProxyType=2\r\n"
            "[Hotmail]\r\nBrowser=\r\nCountFolders=1\r\nNotifyUnreadWhenSignIn=0\r\n"
            "[Session]\r\nOpenWhenConnected=1\r\nNotifyTyping=1\r\n"
            "[FTP]\r\nForceClient=0\r\nUseLocalIP=0\r\n");
  TMsnConfig reread;
  reread.Load(file);
  EXPECT_EQ(reread.MsnHost, "dispatch.example");
  EXPECT_EQ(reread.ProxyType, 2);
  EXPECT_TRUE(reread.CountFolders);
}

TEST(Config, RefusedWriteNamesTheFile) {
  TempFolder folder;
  // A folder standing where the file should go makes the write fail, whatever rights the user has.
  std::filesystem::create_directories(folder.Path("X/X.ini"));
  TMsnConfig config;
  try {
    config.Save(folder.Path("X/X.ini"));
    // Reached only when Save returns without throwing.
    FAIL() << "no error";
  } catch (const EConfigWriteError& error) {
    // "%s に書き込めません" in the system code page.
    EXPECT_EQ(std::string(error.what()), folder.Path("X/X.ini") + " \x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1");
  }
}

TEST(Config, ReadOnlySettingsAreReadButNeverSaved) {
  TMsnConfig defaults;
  EXPECT_EQ(defaults.NexusHost, "nexus.passport.com");
  EXPECT_EQ(defaults.ProductId, "PROD0038W!61ZTF9");
  EXPECT_EQ(defaults.ProductKey, "VT6PX?UQTM4WM%YR");
  EXPECT_EQ(defaults.ClientId, "");
  EXPECT_EQ(defaults.PassportTimeout, 30000);
  EXPECT_EQ(defaults.ProxyHandshakeTimeout, 30000);
  EXPECT_EQ(defaults.TransferTimeout, 120000);
  EXPECT_TRUE(defaults.UsePortMapping);

  TempFolder folder;
  const std::string content =
      "[Connection]\r\nNexusHost=127.0.0.1:4443\r\nProductId=PROD0090YUAUV{2B\r\n"
      "ProductKey=YMM8C_H7KCQ2S_KL\r\nClientId=1342177280\r\n"
      "PassportTimeout=0x3E8\r\nProxyHandshakeTimeout=0\r\n[FTP]\r\nTransferTimeout=2500\r\nUsePortMapping=0\r\n";
  folder.Write("x.ini", content);
  TMsnConfig config;
  // The hexadecimal PassportTimeout 0x3E8 comes out as 1000, and the zero ProxyHandshakeTimeout is
  // refused in favour of the default.
  config.Load(folder.Path("x.ini"));
  EXPECT_EQ(config.NexusHost, "127.0.0.1:4443");
  EXPECT_EQ(config.ProductId, "PROD0090YUAUV{2B");
  EXPECT_EQ(config.ProductKey, "YMM8C_H7KCQ2S_KL");
  EXPECT_EQ(config.ClientId, "1342177280");
  EXPECT_EQ(config.PassportTimeout, 1000);
  EXPECT_EQ(config.ProxyHandshakeTimeout, 30000) << "a time-out below 1 ms keeps the default";
  EXPECT_EQ(config.TransferTimeout, 2500);
  EXPECT_FALSE(config.UsePortMapping);

  // Saving over the file keeps the seven lines as they were and adds none of them elsewhere.
  config.NexusHost = "changed.example";
  // The host changed in memory differs from the one in the file, so a Save that wrote this key
  // would show up in the text.
  config.Save(folder.Path("x.ini"));
  std::ifstream in(folder.Path("x.ini"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("NexusHost=127.0.0.1:4443\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("changed.example"), std::string::npos) << text;
  // The first and the last match are at the same place only if the key was not added a second
  // time.
  EXPECT_EQ(text.find("ClientId="), text.rfind("ClientId=")) << text;
  EXPECT_NE(text.find("TransferTimeout=2500\r\n"), std::string::npos) << text;

  // With no earlier file there is nothing to preserve, so a read-only key found here could only
  // have been written by Save.
  TempFolder fresh;
  config.Save(fresh.Path("y.ini"));
  std::ifstream freshIn(fresh.Path("y.ini"), std::ios::binary);
  std::string freshText((std::istreambuf_iterator<char>(freshIn)), std::istreambuf_iterator<char>());
  for (const char* key : {"NexusHost", "ProductId", "ProductKey", "ClientId", "PassportTimeout", "ProxyHandshakeTimeout",
                          "TransferTimeout", "UsePortMapping"})
    EXPECT_EQ(freshText.find(key), std::string::npos) << key;
}
