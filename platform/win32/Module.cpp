#include "platform/Module.h"

#include "platform/win32/Win32Module.h"

namespace platform {

namespace win32 {

HMODULE ThisModule() {
  // Any address inside this module names it; the module is not kept loaded by asking.
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

}  // namespace win32

std::string ModuleFileName() {
  // GetModuleFileNameA cuts a long path to the buffer and says so by filling it: grow and retry.
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(win32::ThisModule(), path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

char PathSeparator() { return '\\'; }

}  // namespace platform
