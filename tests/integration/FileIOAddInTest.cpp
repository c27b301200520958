// The FileIO add-in: which names may be created, where files received go, and use from two threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "FileIOAddIn.h"
#include "HostPaths.h"
#include "HostRecords.h"
#include "KivHost.h"
#include "PluginFolder.h"
#include "RecordLayouts.h"

namespace kivhost {
namespace {

// Reads in binary, so the bytes come back unaltered on Windows too. A file that cannot be opened
// gives "", the same as an empty one; the tests here expect non-empty text, so a missing file
// still fails them.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FileIOAddIn, CreateTakesOnlyABareFileName) {
  struct Case {
    const char* Name;
    bool Allowed;
  };
  // The second name is given in CP932 bytes. One of its trail bytes is 0x7C, the code of '|' in
  // ASCII, so a check that took single bytes for characters could mistake a good name for a bad
  // one. The refused names cover the empty name, dots, both separators, a drive and a stream.
  const Case cases[] = {{"photo.jpg", true}, {"\x83\x8a\x83\x7c\x81\x5b\x83\x67.bin", true}, {"", false},
                        {".", false},        {"..", false},  {"a..b", false},  {"sub/a.txt", false},
                        {"sub\\a.txt", false}, {"/etc/passwd", false}, {"C:", false},  {"C:evil.txt", false},
                        {"a.txt:stream", false}};
  testing::PluginFolder folder(testing::Msnp8Module());
  FileIOAddIn fileIO(folder.Downloads());
  for (const Case& c : cases) {
    EXPECT_EQ(FileIOAddIn::IsPlainFileName(c.Name), c.Allowed) << c.Name;
    uintptr_t handle = fileIO.Create(c.Name);
    // Create must agree with IsPlainFileName: a refused name yields handle 0, and there is then
    // nothing to close.
    EXPECT_EQ(handle != 0, c.Allowed) << c.Name;
    if (!handle) continue;
    // The name comes in the system code page, CP932: on disk it is the same characters.
    EXPECT_EQ(fileIO.Close(handle).SavedAs, folder.Downloads() / PathFromAnsi(c.Name)) << c.Name;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.Downloads() / PathFromAnsi(c.Name))) << c.Name;
  }
  // Spelled in UTF-8 here, so the expected name does not pass through PathFromAnsi, which the loop
  // relies on for its own expectation.
  EXPECT_TRUE(std::filesystem::exists(folder.Downloads() / PathFromUtf8("リポート.bin")));
  EXPECT_FALSE(std::filesystem::exists(folder.Root() / "a.txt"));
}

// Sorted because a directory is iterated in no particular order. By bytes a space comes before
// '.', which is why "a (1).bin" stands ahead of "a.bin" in the expected lists.
std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(PathToUtf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// A file received replaces nothing and reaches through no link: it is written as NAME.part beside
// what is there, takes the first free numbered name when complete, and goes when incomplete.
TEST(FileIOAddIn, ReceivedFilesNeverReplaceAnythingAndLeaveNothingHalfDone) {
  testing::PluginFolder folder(testing::Msnp8Module());
  std::filesystem::path downloads = folder.Downloads();
  std::filesystem::create_directories(downloads);
  std::ofstream(downloads / "a.bin") << "older";
#ifndef _WIN32
  // Links planted in the folder, one to a file outside it, one dangling where the .part would go.
  std::ofstream(folder.Root() / "outside") << "keep";
  // Writing through this link would overwrite "outside". The next one dangles, so a check that
  // follows links would call the name free, and opening it would create "planted" outside the
  // folder.
  std::filesystem::create_symlink(folder.Root() / "outside", downloads / "a (1).bin");
  std::filesystem::create_symlink(folder.Root() / "planted", downloads / "a (2).bin.part");
#else
  std::ofstream(downloads / "a (1).bin") << "older";
  std::ofstream(downloads / "a (2).bin.part") << "older";
#endif
  FileIOAddIn fileIO(downloads);
  // "a.bin" and "a (1).bin" are taken and number 2 is blocked by its .part alone, so this file
  // gets 3 and the next one 4. "b" has no rival and needs no number.
  uintptr_t kept = fileIO.Create("a.bin");
  uintptr_t dropped = fileIO.Create("a.bin");
  uintptr_t left = fileIO.Create("b");
  ASSERT_TRUE(kept && dropped && left);
  EXPECT_TRUE(fileIO.Append(kept, "new", 3));
  EXPECT_TRUE(fileIO.Append(dropped, "half", 4));
  EXPECT_EQ(FolderNames(downloads), (std::vector<std::string>{"a (1).bin", "a (2).bin.part", "a (3).bin.part",
                                                              "a (4).bin.part", "a.bin", "b.part"}));
  // Taken while the file was coming in: the next free name.
  std::ofstream(downloads / "a (3).bin") << "meanwhile";
  // Number 3 was taken meanwhile and 4 still belongs to the .part of the other open file, so the
  // search ends at 5.
  EXPECT_EQ(fileIO.Close(kept).SavedAs, downloads / "a (5).bin");
  // Closing with false marks the file as incomplete: its .part is removed and no saved path is
  // reported.
  EXPECT_TRUE(fileIO.Close(dropped, false).SavedAs.empty());
  EXPECT_EQ(ReadFile(downloads / "a (5).bin"), "new");
  EXPECT_EQ(ReadFile(downloads / "a.bin"), "older");
  EXPECT_EQ(ReadFile(downloads / "a (3).bin"), "meanwhile");
#ifndef _WIN32
  EXPECT_EQ(ReadFile(folder.Root() / "outside"), "keep");
  EXPECT_FALSE(std::filesystem::exists(folder.Root() / "planted"));
#endif
  // "b.part" is still listed because its handle is open; "a (3).bin.part" and "a (4).bin.part" are
  // gone.
  EXPECT_EQ(FolderNames(downloads),
            (std::vector<std::string>{"a (1).bin", "a (2).bin.part", "a (3).bin", "a (5).bin", "a.bin", "b.part"}));
}

TEST(FileIOAddIn, FilesStillBeingReceivedGoWithTheAddIn) {
  testing::PluginFolder folder(testing::Msnp8Module());
  {
    // The handle is left open on purpose. The inner scope destroys the add-in, which has to remove
    // the .part before the folder is listed.
    FileIOAddIn fileIO(folder.Downloads());
    ASSERT_NE(fileIO.Create("c.bin"), 0u);
  }
  EXPECT_TRUE(FolderNames(folder.Downloads()).empty());
}

TEST(FileIOAddIn, HandlesKeepTheirDirection) {
  testing::PluginFolder folder(testing::Msnp8Module());
  FileIOAddIn fileIO(folder.Downloads());
  uintptr_t writing = fileIO.Create("data.bin");
  ASSERT_NE(writing, 0u);
  char buffer[16];
  EXPECT_EQ(fileIO.Read(writing, buffer, sizeof buffer), 0);
  EXPECT_TRUE(fileIO.Append(writing, "abc", 3));
  EXPECT_TRUE(fileIO.Append(writing, "de", 2));
  EXPECT_TRUE(fileIO.Close(writing).WasOpen);
  // A closed handle is dead: closing it again is harmless and reports that nothing was open.
  EXPECT_FALSE(fileIO.Close(writing).WasOpen);

  uintptr_t reading = fileIO.Open(*PathToAnsi(folder.Downloads() / "data.bin"));
  ASSERT_NE(reading, 0u);
  EXPECT_FALSE(fileIO.Append(reading, "x", 1));
  // The file holds five bytes, so reads of up to four return 4, then 1, then 0 at the end. The
  // last read must leave the buffer untouched, since "abcde" is compared after it.
  EXPECT_EQ(fileIO.Read(reading, buffer, 4), 4);
  EXPECT_EQ(fileIO.Read(reading, buffer + 4, 4), 1);
  EXPECT_EQ(fileIO.Read(reading, buffer, 4), 0);
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  fileIO.Close(reading);
  EXPECT_EQ(fileIO.Open(*PathToAnsi(folder.Root() / "missing")), 0u);
}

// Two threads writing through the host services at once, as a file sender thread does beside the
// main thread.
TEST(FileIOAddIn, ServicesAreSafeFromTwoThreads) {
  testing::PluginFolder folder(testing::Msnp8Module());
  KivHost host(HostOptions{folder.Downloads(), {}});
  auto writeFile = [&host](const std::string& name, char letter) {
    uintptr_t handle = static_cast<uintptr_t>(host.CallService("AddIn/FileIO/Create", reinterpret_cast<uintptr_t>(name.c_str())));
    std::string chunk(100, letter);
    // The record points into chunk, so chunk has to outlive the Append calls. Each thread builds
    // its own pair, which leaves the host as the only thing they share.
    HostRecord record(layouts::Native().FileIORecord);
    record.SetWord("Count", static_cast<uint32_t>(chunk.size()));
    record.SetPointer("Bytes", reinterpret_cast<uintptr_t>(chunk.data()));
    for (int i = 0; i < 200; ++i) host.CallService("AddIn/FileIO/Append", handle, record.Address());
    host.CallService("AddIn/FileIO/Close", handle);
  };
  std::thread second(writeFile, "b.bin", 'b');
  writeFile("a.bin", 'a');
  // Joined before the files and the host's records are looked at; both files are closed by then.
  second.join();
  EXPECT_EQ(ReadFile(folder.Downloads() / "a.bin"), std::string(20000, 'a'));
  EXPECT_EQ(ReadFile(folder.Downloads() / "b.bin"), std::string(20000, 'b'));
  EXPECT_TRUE(host.Errors().empty());
  // Each thread makes one Create, 200 Appends and one Close, 202 calls; a call lost in a race
  // would show here. The 200 chunks of 100 bytes also make the 20000 letters expected in each
  // file.
  EXPECT_EQ(host.Calls().size(), 2u * 202u);
}

}  // namespace
}  // namespace kivhost
