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
  std::filesystem::create_directories(folder.Path("X/X.ini"));
  TMsnConfig config;
  try {
    config.Save(folder.Path("X/X.ini"));
    FAIL() << "no error";
  } catch (const EConfigWriteError& error) {
    // "%s に書き込めません" in the system code page.
    EXPECT_EQ(std::string(error.what()), folder.Path("X/X.ini") + " \x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1");
  }
}
