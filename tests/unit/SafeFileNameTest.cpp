/*
 * Checks that a file name offered by a peer is reduced to one plain name, by comparing
 * SafeFileName's result with the expected text for paths, reserved device names, odd characters
 * and double-byte names.
 */
#include "filetransfer/SafeFileName.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"

TEST(SafeFileName, LeavesABareNameOnly) {
  // Rules can combine: "nul.txt" is reserved despite its extension, while "COM0" and "CONSOLE.txt"
  // merely resemble devices and stay as they are.
  struct Case {
    const char* Offered;
    const char* Expected;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\Windows\\win.ini", "win.ini"},
      {"C:\\boot.ini", "boot.ini"},
      {"C:autoexec.bat", "autoexec.bat"},
      {"a:b.txt", "b.txt"},
      {"notes.txt:secret", "notes.txt_secret"},
      {"what?<>|*\".txt", "what______.txt"},
      {"tab\there", "tab_here"},
      {"name. . .", "name"},
      {"..", "file"},
      {"/", "file"},
      {"", "file"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"Com1.log", "_Com1.log"},
      {"LPT9", "_LPT9"},
      {"COM0", "COM0"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {".profile", ".profile"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.Offered), c.Expected) << c.Offered;
}

TEST(SafeFileName, KeepsDoubleByteCharactersWhoseSecondByteLooksLikeABackslash) {
  // "ソフト.txt" in the system code page: the second byte of "ソ" is 0x5C.
  std::string name = platform::Utf16ToAnsi(u"ソフト.txt");
  // Without a backslash byte in the name the checks below would prove nothing.
  ASSERT_NE(name.find('\\'), std::string::npos);
  EXPECT_EQ(SafeFileName(name), name);
  EXPECT_EQ(SafeFileName(platform::Utf16ToAnsi(u"フォルダ\\ソフト.txt")), name);
}
