#include "PluginFolder.h"

#include <stdexcept>
#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#endif
#include <string>

namespace kivhost::testing {

PluginFolder::PluginFolder(const std::string& modulePath) {
#ifdef _WIN32
  // No mkdtemp: a name from the process id and a counter, taken only if it is new.
  static int count = 0;
  do {
    Root_ = std::filesystem::temp_directory_path() /
            ("kivhost-" + std::to_string(_getpid()) + "-" + std::to_string(++count));
  } while (!std::filesystem::create_directory(Root_));
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "kivhost-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  Root_ = pattern;
#endif
  Module_ = Root_ / std::filesystem::path(modulePath).filename();
  std::filesystem::copy_file(modulePath, Module_);
}

PluginFolder::~PluginFolder() {
  std::error_code error;
  std::filesystem::remove_all(Root_, error);
}

}  // namespace kivhost::testing
