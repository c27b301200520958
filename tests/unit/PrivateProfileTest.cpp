/*
 * Exercises reading and writing of INI files in a temporary folder. Reads fall back to the
 * caller's default, and writes are checked by the exact bytes of the file. Both find sections and
 * keys without regard to case.
 */
#include "platform/PrivateProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempFolder.h"

using platform::GetPrivateProfileString;
using platform::WritePrivateProfileString;

// The default is checked first with no file at all, then with a missing section and a missing key.
TEST(PrivateProfile, MissingFileSectionOrKeyGivesTheDefault) {
  TempFolder folder;
  std::string file = folder.Path("a.ini");
  EXPECT_EQ(GetPrivateProfileString("S", "K", "dflt", file), "dflt");
  folder.Write("a.ini", "[S]\r\nK=v\r\n");
  EXPECT_EQ(GetPrivateProfileString("T", "K", "dflt", file), "dflt");
  EXPECT_EQ(GetPrivateProfileString("S", "L", "dflt", file), "dflt");
  EXPECT_EQ(GetPrivateProfileString("S", "K", "dflt", file), "v");
}

// Spaces inside the brackets and around key and value are dropped. "Empty=" is a key that exists,
// so it gives an empty string and not the default.
TEST(PrivateProfile, NamesMatchWithoutCaseAndValuesAreTrimmed) {
  TempFolder folder;
  folder.Write("a.ini", "; note\n[Other]\nKey=no\n[ Connection ]\n  msnport =  1864  \nEmpty=\n");
  std::string file = folder.Path("a.ini");
  EXPECT_EQ(GetPrivateProfileString("CONNECTION", "MsnPort", "", file), "1864");
  EXPECT_EQ(GetPrivateProfileString("connection", "empty", "x", file), "");
}

// The third write goes to the end of its own section although [Hotmail] already follows. The
// fourth replaces the value but keeps the first spelling, MsnHost.
TEST(PrivateProfile, WriteReplacesInPlaceAppendsToSectionAndAddsSectionsAtTheEnd) {
  TempFolder folder;
  std::string file = folder.Path("a.ini");
  ASSERT_TRUE(WritePrivateProfileString("Connection", "MsnHost", "h", file));
  ASSERT_TRUE(WritePrivateProfileString("Hotmail", "Browser", "b", file));
  ASSERT_TRUE(WritePrivateProfileString("connection", "MsnPort", "1", file));
  ASSERT_TRUE(WritePrivateProfileString("CONNECTION", "msnhost", "h2", file));
  EXPECT_EQ(ReadWholeFile(file), "[Connection]\r\nMsnHost=h2\r\nMsnPort=1\r\n[Hotmail]\r\nBrowser=b\r\n");
}

TEST(PrivateProfile, UnwritableFileReportsFailure) {
  TempFolder folder;
  std::filesystem::create_directory(folder.Path("dir.ini"));  // a folder cannot be written as a file
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", folder.Path("dir.ini")));
  // The parent folder does not exist, and the write fails instead of creating it.
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", folder.Path("missing/a.ini")));
}
