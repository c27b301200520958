// Facts of the Windows build and of the system it runs on.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "PrivateFileCheck.h"
#include "TempFolder.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Module.h"

// The Japanese texts depend on it: the target systems run with Shift_JIS as the ANSI code page.
TEST(Win32System, SystemCodePageIsShiftJis) {
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(platform::Utf16ToAnsi(u"メモリー"), "\x83\x81\x83\x82\x83\x8a\x81\x5b");
  EXPECT_EQ(platform::AnsiToUtf16("\x83\x81\x83\x82\x83\x8a\x81\x5b"), u"メモリー");
}

TEST(Win32System, ModuleFileNameIsTheWholePath) {
  std::string path = platform::ModuleFileName();
  EXPECT_GT(path.size(), 3u);
  EXPECT_EQ(path.substr(path.size() - 4), ".exe");
  EXPECT_TRUE(platform::FileExists(path));
  EXPECT_EQ(platform::PathSeparator(), '\\');
}

TEST(Win32System, MessageBoxesGoToTheLogWhenOneIsNamed) {
  TempFolder folder;
  std::string log = folder.Path("boxes.txt");
  _putenv_s("MSNP8_MESSAGEBOX_LOG", log.c_str());
  EXPECT_EQ(platform::ShowMessageBox(u"題", u"本文", platform::MessageBoxIconWarning), IDOK);
  EXPECT_EQ(platform::ShowMessageBox(u"b", u"c", platform::MessageBoxOk), IDOK);
  _putenv_s("MSNP8_MESSAGEBOX_LOG", "");
  EXPECT_EQ(ReadWholeFile(log), "題\t本文\nb\tc\n");
}

// The mailbox page carries a sign-in token: the file must be open to its owner only.
TEST(Win32System, PrivateFileIsOpenToItsUserAlone) {
  TempFolder folder;
  std::string path = folder.Path("page.html");
  ASSERT_TRUE(platform::WritePrivateFile(path, "first"));
  ASSERT_TRUE(platform::WritePrivateFile(path, "second, longer"));
  EXPECT_EQ(ReadWholeFile(path), "second, longer");

  EXPECT_TRUE(OpenToItsUserAlone(path));
  EXPECT_TRUE(platform::DeleteFile(path));
  EXPECT_FALSE(platform::FileExists(path));
}
