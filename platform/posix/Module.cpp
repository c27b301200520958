#include "platform/Module.h"

#include <dlfcn.h>

namespace platform {

std::string ModuleFileName() {
  Dl_info info{};
  // Any address inside this module names it.
  if (dladdr(reinterpret_cast<void*>(&ModuleFileName), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

char PathSeparator() { return '/'; }

}  // namespace platform
