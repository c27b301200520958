/*
 * Keeps a balance of heap blocks in one atomic counter, which allocations raise and releases lower
 * while the installed flag is set. Remove clears the flag and answers the balance, which
 * ReportLeaks shows if it is positive.
 */
#include "support/MemCheck.h"

#include <atomic>

#include "platform/MessageBox.h"
#include "resources/StringTable.h"

namespace memcheck {
namespace {

// Constant-initialised: valid before any constructor of the module runs and after every
// destructor.
std::atomic<bool> installed{false};
// Signed, because releasing blocks allocated before Install can take it below zero.
std::atomic<std::int32_t> outstanding{0};

}  // namespace

void Install() {
  outstanding.store(0);
  installed.store(true);
}

std::int32_t Remove() {
  installed.store(false);
  return outstanding.load();
}

// A null block is a failed allocation and is not counted. Relaxed order is enough, as only the
// total matters.
void CountAllocation(void* block) {
  if (block && installed.load(std::memory_order_relaxed)) outstanding.fetch_add(1, std::memory_order_relaxed);
}

void CountRelease(void* block) {
  if (block && installed.load(std::memory_order_relaxed)) outstanding.fetch_sub(1, std::memory_order_relaxed);
}

std::int32_t Outstanding() { return outstanding.load(); }

std::u16string LeakText(std::int32_t count) {
  std::string digits = std::to_string(count);
  return std::u16string(digits.begin(), digits.end()) + resources::LoadText(resources::IDS_LEAK_TEXT);
}

void ReportLeaks(std::int32_t count) {
  if (count <= 0) return;
  platform::ShowMessageBox(resources::LoadText(resources::IDS_LEAK_CAPTION), LeakText(count),
                           platform::MessageBoxOk | platform::MessageBoxIconWarning);
}

}  // namespace memcheck
