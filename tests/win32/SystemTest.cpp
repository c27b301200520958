// Facts of the Windows build and of the system it runs on.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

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

  DWORD size = 0;
  GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  ASSERT_TRUE(GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, buffer.data(), size, &size));
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(buffer.data(), &present, &acl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(acl, nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE user[256];
  DWORD userSize = sizeof user;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, userSize, &userSize));
  CloseHandle(token);
  PSID self = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof system;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize));

  // Wine keeps file security as Unix mode bits and reads the system account back in as well;
  // what matters either way is that nobody but the user (and the system itself) gets in.
  bool userAllowed = false;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    PSID sid = &allowed->SidStart;
    if (EqualSid(sid, self))
      userAllowed = true;
    else
      EXPECT_TRUE(EqualSid(sid, system)) << "access for another account, ACE " << i;
  }
  EXPECT_TRUE(userAllowed);
  EXPECT_TRUE(platform::DeleteFile(path));
  EXPECT_FALSE(platform::FileExists(path));
}
