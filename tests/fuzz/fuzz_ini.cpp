#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/PrivateProfile.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// One scratch file per process, in the temporary folder, removed at exit.
const std::string& ScratchFile() {
  static const std::string path = [] {
    std::string name = (std::filesystem::temp_directory_path() / "fuzz_ini_XXXXXX").string();
    int fd = mkstemp(name.data());
    Require(fd >= 0, "a scratch file can be made");
    close(fd);
    return name;
  }();
  // Registered once path stands, so that it runs before path is destroyed.
  static const bool removedAtExit = std::atexit([] { std::remove(path.c_str()); }) == 0;
  Require(removedAtExit, "the scratch file's removal is registered");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string& path = ScratchFile();
  FILE* file = std::fopen(path.c_str(), "wb");
  Require(file != nullptr, "the scratch file opens");
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  for (const char* key : {"PingInterval", "ProxyHost", "Server", ""})
    platform::GetPrivateProfileString("MSNP8", key, "fallback", path);
  platform::GetPrivateProfileString("", "", "", path);

  // Whatever the file held, a key just written reads back.
  if (platform::WritePrivateProfileString("FuzzCheck", "Written", "value 1", path))
    Require(platform::GetPrivateProfileString("fuzzcheck", "WRITTEN", "", path) == "value 1",
            "a written key reads back");
  return 0;
}
