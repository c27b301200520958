// The calling convention and word types shared by the host and whatever it loads.
#pragma once

#include <cstdint>

#ifdef _WIN32
#define KIVAPI __stdcall
#else
#define KIVAPI
#endif

namespace kivhost {

// A service or event procedure: two machine words in, an integer out.
using ServiceProc = intptr_t(KIVAPI*)(uintptr_t wParam, uintptr_t lParam);
// The click procedure of a notice: one machine word in.
using ClickProc = intptr_t(KIVAPI*)(uintptr_t data);

using GetPluginInfoProc = int32_t(KIVAPI*)(int32_t index, char* buffer, int32_t size);
using InitializeProc = int32_t(KIVAPI*)(uintptr_t* table);
using TerminateProc = int32_t(KIVAPI*)();

// The host function table handed to Initialize: nine machine words.
constexpr int TableWords = 9;
struct FunctionTable {
  uintptr_t Words[TableWords];
};

}  // namespace kivhost
