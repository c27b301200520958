// The module (DLL or program) that this code is linked into, for resources and window classes.
#pragma once

#include <windows.h>

namespace platform::win32 {

HMODULE ThisModule();

}  // namespace platform::win32
