// The memory of this process as the system and the C allocator see it: the resident size, and
// the bytes the heap has handed out and not taken back (the host's and the plug-in's together:
// the plug-in replaces no allocator on this system, so its blocks cannot be told apart).
#pragma once

#include <cstdint>

namespace load {

struct MemorySample {
  std::int64_t ResidentBytes = 0;
  std::int64_t HeapInUseBytes = 0;
};

MemorySample SampleMemory();

}  // namespace load
