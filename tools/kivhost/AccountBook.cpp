/*
 * Hands out account numbers from a counter that only Add moves, and looks them up in both
 * directions; a removed number leaves a gap.
 */
#include "AccountBook.h"

namespace kivhost {

int AccountBook::Add(uintptr_t connection) {
  Accounts_[Next_] = connection;
  return Next_++;
}

void AccountBook::Remove(int number) { Accounts_.erase(number); }

std::optional<uintptr_t> AccountBook::Connection(int number) const {
  auto it = Accounts_.find(number);
  if (it == Accounts_.end()) return std::nullopt;
  return it->second;
}

std::optional<int> AccountBook::Number(uintptr_t connection) const {
  // Searches by value in ascending number order, so the lowest number wins if a connection was
  // added twice.
  for (const auto& [number, handle] : Accounts_)
    if (handle == connection) return number;
  return std::nullopt;
}

}  // namespace kivhost
