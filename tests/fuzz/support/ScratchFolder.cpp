#include "tests/fuzz/support/ScratchFolder.h"

#include <cstdlib>
#include <filesystem>

#include "tests/fuzz/FuzzCheck.h"

namespace fuzz {
namespace {

// $TMPDIR; else memory-backed /dev/shm where there is one, since the targets write files on every
// input; else /tmp.
std::string TemporaryFolder() {
  const char* temporary = std::getenv("TMPDIR");
  if (temporary && *temporary) return temporary;
  std::error_code ignored;
  return std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
}

class TScratch {
 public:
  TScratch() {
    std::string pattern = TemporaryFolder() + "/msnp8-fuzz-XXXXXX";
    Require(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
    Path = pattern;
  }
  ~TScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }

  std::string Path;
};

}  // namespace

const std::string& ScratchFolder() {
  static const TScratch scratch;
  return scratch.Path;
}

}  // namespace fuzz
