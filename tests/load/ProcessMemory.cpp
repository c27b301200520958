#include "ProcessMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>

namespace load {

MemorySample SampleMemory() {
  MemorySample sample;
  // /proc/self/statm: the total and resident sizes, in pages.
  std::ifstream statm("/proc/self/statm");
  std::int64_t total = 0, resident = 0;
  if (statm >> total >> resident) sample.ResidentBytes = resident * sysconf(_SC_PAGESIZE);
  struct mallinfo2 heap = mallinfo2();
  sample.HeapInUseBytes = static_cast<std::int64_t>(heap.uordblks + heap.hblkhd);
  return sample;
}

}  // namespace load
