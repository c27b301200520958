/*
 * Maps small numbers to host handles; Next_ only grows, so removing a number leaves a gap.
 */
#include "HandleBook.h"

namespace kivhost {

int HandleBook::Add(uintptr_t handle) {
  Handles_[Next_] = handle;
  return Next_++;
}

void HandleBook::Remove(int number) { Handles_.erase(number); }

std::optional<uintptr_t> HandleBook::Handle(int number) const {
  auto it = Handles_.find(number);
  if (it == Handles_.end()) return std::nullopt;
  return it->second;
}

// Searches linearly, since the map is keyed by number; a handle added twice yields its lower
// number.
std::optional<int> HandleBook::Number(uintptr_t handle) const {
  for (const auto& [number, known] : Handles_)
    if (known == handle) return number;
  return std::nullopt;
}

}  // namespace kivhost
