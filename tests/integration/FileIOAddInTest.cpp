// The FileIO add-in: which names may be created, and use from two threads at once.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "FileIOAddIn.h"
#include "HostRecords.h"
#include "KivHost.h"
#include "PluginFolder.h"
#include "RecordLayouts.h"
#include "platform/CodePage.h"

namespace kivhost {
namespace {

// Binary mode keeps every byte as written, with no line-end translation on Windows. A file that
// cannot be opened reads as "", so the comparison with the expected content fails rather than
// throws.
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
  const Case cases[] = {{"photo.jpg", true}, {"\x93\xfa\x96\x7b.txt", true}, {"", false},       {".", false},
                        {"..", false},       {"a..b", false},                {"sub/a.txt", false}, {"sub\\a.txt", false},
                        {"/etc/passwd", false}, {"C:", false},               {"C:evil.txt", false}, {"a.txt:stream", false}};
  testing::PluginFolder folder(testing::Msnp8Module());
  FileIOAddIn fileIO(folder.Downloads());
  for (const Case& c : cases) {
    // The name check and Create are held to the same column: a refused name must also give handle
    // 0, and an allowed one must leave a file in the downloads folder.
    EXPECT_EQ(FileIOAddIn::IsPlainFileName(c.Name), c.Allowed) << c.Name;
    uintptr_t handle = fileIO.Create(c.Name);
    EXPECT_EQ(handle != 0, c.Allowed) << c.Name;
    if (handle) {
#ifdef _WIN32
      // The path is built from wide characters here, so the narrow name is converted first.
      // Copying unit by unit works because wchar_t has 16 bits on Windows.
      std::u16string wide = platform::AnsiToUtf16(c.Name);
      EXPECT_TRUE(std::filesystem::exists(folder.Downloads() / std::wstring(wide.begin(), wide.end())))
#else
      EXPECT_TRUE(std::filesystem::exists(folder.Downloads() / c.Name))
#endif
          << c.Name;
    }
    fileIO.Close(handle);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Root() / "a.txt"));
}

TEST(FileIOAddIn, HandlesKeepTheirDirection) {
  testing::PluginFolder folder(testing::Msnp8Module());
  FileIOAddIn fileIO(folder.Downloads());
  uintptr_t writing = fileIO.Create("data.bin");
  ASSERT_NE(writing, 0u);
  char buffer[16];
  EXPECT_EQ(fileIO.Read(writing, buffer, sizeof buffer), 0);
  // Two appends of 3 and 2 bytes make a file of 5, so the reads of 4 below return 4, then 1, then
  // 0 at the end.
  EXPECT_TRUE(fileIO.Append(writing, "abc", 3));
  EXPECT_TRUE(fileIO.Append(writing, "de", 2));
  EXPECT_TRUE(fileIO.Close(writing));
  EXPECT_FALSE(fileIO.Close(writing));

  uintptr_t reading = fileIO.Open((folder.Downloads() / "data.bin").string());
  ASSERT_NE(reading, 0u);
  EXPECT_FALSE(fileIO.Append(reading, "x", 1));
  EXPECT_EQ(fileIO.Read(reading, buffer, 4), 4);
  // The offset keeps "abcd" and puts "e" behind it. The read at the end of the file must leave the
  // buffer alone, or the comparison with "abcde" fails.
  EXPECT_EQ(fileIO.Read(reading, buffer + 4, 4), 1);
  EXPECT_EQ(fileIO.Read(reading, buffer, 4), 0);
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  fileIO.Close(reading);
  EXPECT_EQ(fileIO.Open((folder.Root() / "missing").string()), 0u);
}

// Two threads writing through the host services at once, as a file sender thread does beside the
// main thread.
TEST(FileIOAddIn, ServicesAreSafeFromTwoThreads) {
  testing::PluginFolder folder(testing::Msnp8Module());
  KivHost host(HostOptions{folder.Downloads(), {}});
  // The record carries only the address of the chunk, so the chunk must outlive the loop. The host
  // is captured by reference and shared by both threads.
  auto writeFile = [&host](const std::string& name, char letter) {
    uintptr_t handle = static_cast<uintptr_t>(host.CallService("AddIn/FileIO/Create", reinterpret_cast<uintptr_t>(name.c_str())));
    std::string chunk(100, letter);
    HostRecord record(layouts::Native().FileIORecord);
    record.SetWord("Count", static_cast<uint32_t>(chunk.size()));
    record.SetPointer("Bytes", reinterpret_cast<uintptr_t>(chunk.data()));
    for (int i = 0; i < 200; ++i) host.CallService("AddIn/FileIO/Append", handle, record.Address());
    host.CallService("AddIn/FileIO/Close", handle);
  };
  std::thread second(writeFile, "b.bin", 'b');
  writeFile("a.bin", 'a');
  // Nothing may be checked before the join: until then the second thread still writes its file and
  // adds calls.
  second.join();
  // 200 appends of 100 bytes make 20000. With one letter per file, a chunk that lands in the wrong
  // file shows as well as a lost one.
  EXPECT_EQ(ReadFile(folder.Downloads() / "a.bin"), std::string(20000, 'a'));
  EXPECT_EQ(ReadFile(folder.Downloads() / "b.bin"), std::string(20000, 'b'));
  EXPECT_TRUE(host.Errors().empty());
  // Each thread makes one Create, 200 Append and one Close, 202 calls in all; a call lost from the
  // record in a race would lower the sum.
  EXPECT_EQ(host.Calls().size(), 2u * 202u);
}

}  // namespace
}  // namespace kivhost
