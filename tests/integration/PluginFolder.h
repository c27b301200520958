// A fresh temporary folder holding a copy of a plug-in module, so that its data folder and INI file
// are the test's own; removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace kivhost::testing {

class PluginFolder {
 public:
  explicit PluginFolder(const std::string& modulePath);
  PluginFolder(const PluginFolder&) = delete;
  PluginFolder& operator=(const PluginFolder&) = delete;
  ~PluginFolder();

  const std::filesystem::path& Root() const { return Root_; }
  const std::filesystem::path& Module() const { return Module_; }
  std::filesystem::path Downloads() const { return Root_ / "downloads"; }
  std::filesystem::path ComLog() const { return Root_ / "comlog.txt"; }

 private:
  std::filesystem::path Root_;
  std::filesystem::path Module_;
};

// The plug-in as built. Windows: the copy that the build puts beside the test program, found
// through the program's own path.
std::string Msnp8Module();
// The tests' stand-in browser (ArgumentRecorder.cpp), found the same way.
std::string ArgumentRecorder();

}  // namespace kivhost::testing
