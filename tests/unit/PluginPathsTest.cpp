/*
 * Checks what the plug-in derives from its module's path, the bounds of its info texts and the
 * encoding of profile addresses. PluginAt overrides GetModuleName, so paths are computed from
 * made-up modules and no file is needed.
 */
#include <gtest/gtest.h>

#include "frame/KivPluginMain.h"
#include "platform/Module.h"
#include "plugin/MsnPluginMain.h"

namespace {

// The path written with "/", as the platform writes it.
std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/') c = platform::PathSeparator();
  return path;
}

class PluginAt : public TKivPluginMain {
 public:
  explicit PluginAt(std::string path) : Path(Native(std::move(path))) {}
  std::string GetModuleName() const override { return Path; }

 private:
  std::string Path;
};

}  // namespace

// The extension is cut from the last path part alone: in "/p.d/m" the dot belongs to the folder
// and stays. The 300-character folder must come through without being cut.
TEST(PluginPaths, DataFolderAndIniBesideTheModule) {
  std::string longFolder = "/" + std::string(300, 'd');
  struct Case {
    std::string Module, DataFolder, Ini;
  } cases[] = {
      {"/p/m.so", "/p/m/", "/p/m/m.ini"},
      {"/p/libmsnp8.so", "/p/libmsnp8/", "/p/libmsnp8/libmsnp8.ini"},
      {"/p.d/m", "/p.d/m/", "/p.d/m/m.ini"},
      {longFolder + "/m.so", longFolder + "/m/", longFolder + "/m/m.ini"},
  };
  for (const auto& c : cases) {
    PluginAt plugin(c.Module);
    EXPECT_EQ(plugin.GetDataFolder(), Native(c.DataFolder));
    EXPECT_EQ(plugin.GetIniFileName(), Native(c.Ini));
  }
}

// Setting a text at a bad index is ignored, and reading it back gives an empty string.
TEST(PluginPaths, InfoTextsOutsideTheRangeAreEmpty) {
  PluginAt plugin("/p/m.so");
  EXPECT_EQ(plugin.GetPluginInfoText(0), "0.2.3");
  plugin.SetPluginInfoText(7, "x");
  plugin.SetPluginInfoText(-1, "x");
  EXPECT_EQ(plugin.GetPluginInfoText(7), "");
  EXPECT_EQ(plugin.GetPluginInfoText(-1), "");
}

// "/" becomes %2F, so a name cannot add path levels, while "@" and "." stay readable.
TEST(ProfileAddress, EncodesWhatAPathCannotCarry) {
  EXPECT_EQ(ProfileAddress("bob@example.com"), "http://members.msn.com/bob@example.com");
  EXPECT_EQ(ProfileAddress("a b/../?x#y%"), "http://members.msn.com/a%20b%2F..%2F%3Fx%23y%25");
  EXPECT_EQ(ProfileAddress("x\r\ny"), "http://members.msn.com/x%0D%0Ay");
}
