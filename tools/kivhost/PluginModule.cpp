/*
 * Holds at most one loaded module behind an opaque handle, with one implementation per platform;
 * Symbol works only between a successful Open and the next Close.
 */
#include "PluginModule.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kivhost {

PluginModule::~PluginModule() { Close(); }

#ifdef _WIN32

bool PluginModule::Open(const std::string& path) {
  // The old module goes first, so a failed load leaves none open.
  Close();
  Handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
  if (!Handle_) LastError_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return Handle_ != nullptr;
}

void* PluginModule::Symbol(const char* name) const {
  if (!Handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(Handle_), name));
}

void PluginModule::Close() {
  if (Handle_) FreeLibrary(static_cast<HMODULE>(Handle_));
  Handle_ = nullptr;
}

#else

bool PluginModule::Open(const std::string& path) {
  Close();
  // RTLD_NOW makes unresolved symbols fail here, not at a later call.
  Handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Handle_) LastError_ = dlerror();
  return Handle_ != nullptr;
}

void* PluginModule::Symbol(const char* name) const {
  if (!Handle_) return nullptr;
  return dlsym(Handle_, name);
}

void PluginModule::Close() {
  if (Handle_) dlclose(Handle_);
  // Nulling the handle makes a repeated Close harmless, as when the destructor follows one.
  Handle_ = nullptr;
}

#endif

}  // namespace kivhost
