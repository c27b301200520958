#include "PluginFolder.h"

#include <stdexcept>
#include <stdlib.h>

namespace kivhost::testing {

PluginFolder::PluginFolder(const std::string& modulePath) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivhost-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  Root_ = pattern;
  Module_ = Root_ / std::filesystem::path(modulePath).filename();
  std::filesystem::copy_file(modulePath, Module_);
}

PluginFolder::~PluginFolder() {
  std::error_code error;
  std::filesystem::remove_all(Root_, error);
}

}  // namespace kivhost::testing
