// The module's leak check: counts the heap blocks that the module's own code allocated and has not
// freed, from load to unload, and warns at unload about those still outstanding. The module's
// allocation functions report to it (support/MemCheckModule.cpp, linked into the plug-in only).
// The count is atomic, so the file sender thread may allocate at the same time as the main thread.
#pragma once

#include <cstdint>
#include <string>

namespace memcheck {

// Counting runs from Install to Remove; blocks outside that time are not counted.
void Install();
// Stops counting and answers the blocks still outstanding.
std::int32_t Remove();

// Called by the allocation functions after the system's allocator answered.
void CountAllocation(void* block);
void CountRelease(void* block);
std::int32_t Outstanding();

// The warning's text: the count, then " 回メモリーを解放し忘れています".
std::u16string LeakText(std::int32_t outstanding);
// Shows the warning (no owner, warning icon, OK) when outstanding is above 0.
void ReportLeaks(std::int32_t outstanding);

}  // namespace memcheck
