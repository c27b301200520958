// Facts about the module (the plug-in library) this code is linked into.
#pragma once

#include <string>

namespace platform {

// The full path of the module's file, however long.
std::string ModuleFileName();
// The path separator of module paths: "\\" on Windows, "/" on POSIX.
char PathSeparator();

}  // namespace platform
