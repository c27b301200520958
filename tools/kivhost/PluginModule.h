// A loaded module and the look-up of its exports: dlopen on POSIX, LoadLibrary on Windows.
#pragma once

#include <string>

namespace kivhost {

class PluginModule {
 public:
  PluginModule() = default;
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;
  ~PluginModule();

  // False, with LastError() set, when the module cannot be loaded.
  bool Open(const std::string& path);
  // The export's address, or null.
  void* Symbol(const char* name) const;
  void Close();
  bool IsOpen() const { return Handle_ != nullptr; }
  const std::string& LastError() const { return LastError_; }

 private:
  void* Handle_ = nullptr;
  std::string LastError_;
};

}  // namespace kivhost
