// The built msnp8.dll loaded as the host loads it: through its exports only.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempFolder.h"
#include "frame/KivTypes.h"
#include "platform/Module.h"

namespace {

std::filesystem::path TestFolder() { return std::filesystem::path(platform::ModuleFileName()).parent_path(); }

// GetProcAddress gives a generic procedure; the export's real type is known here.
template <typename Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Message boxes go to a log file while the fixture lives.
class MessageBoxLog {
 public:
  explicit MessageBoxLog(const TempFolder& folder) : Path(folder.Path("boxes.txt")) {
    _putenv_s("MSNP8_MESSAGEBOX_LOG", Path.c_str());
  }
  ~MessageBoxLog() { _putenv_s("MSNP8_MESSAGEBOX_LOG", ""); }
  std::string Text() const { return ReadWholeFile(Path); }

 private:
  std::string Path;
};

// A copy of a module in the folder, so that its data folder is the test's own.
std::string CopyModule(const std::filesystem::path& module, const TempFolder& folder) {
  std::string copy = folder.Path(module.filename().string());
  std::filesystem::copy_file(module, copy);
  return copy;
}

}  // namespace

TEST(PluginModule, LoadInitializeTerminateUnloadShowsNoLeakAndWritesTheIniBesideIt) {
  TempFolder folder;
  MessageBoxLog boxes(folder);
  std::string path = CopyModule(TestFolder().parent_path() / "msnp8.dll", folder);
  HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr);
  auto getInfo = Export<std::int32_t(KIVAPI*)(std::int32_t, char*, std::int32_t)>(module, "GetPluginInfo");
  auto initialize = Export<std::int32_t(KIVAPI*)(const TKivPluginInitInfo*)>(module, "Initialize");
  auto terminate = Export<std::int32_t(KIVAPI*)()>(module, "Terminate");
  ASSERT_TRUE(getInfo && initialize && terminate);
  char name[16] = "";
  EXPECT_EQ(getInfo(2, name, sizeof name), 5);
  EXPECT_STREQ(name, "MSNP8");
  TKivPluginInitInfo table{};  // a host that offers no services: every call by name answers 0
  EXPECT_EQ(initialize(&table), 0);
  EXPECT_EQ(terminate(), 0);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(boxes.Text(), "");
  EXPECT_TRUE(std::filesystem::exists(folder.Path("msnp8\\msnp8.ini")));
}

TEST(PluginModule, UnloadWithThreeBlocksOutstandingWarns) {
  TempFolder folder;
  MessageBoxLog boxes(folder);
  HMODULE module = LoadLibraryA(CopyModule(TestFolder() / "leak_three.dll", folder).c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(boxes.Text(), "");
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(boxes.Text(), "メモリーリークエラー\t3 回メモリーを解放し忘れています\n");
}
