// The numbers a person uses for accounts: 1, 2, ... in the order they were signed in from the
// console, never reused, so that "status 2 BSY" keeps meaning the same account after another one
// has signed out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace kivhost {

class AccountBook {
 public:
  int Add(uintptr_t connection);
  void Remove(int number);
  std::optional<uintptr_t> Connection(int number) const;
  std::optional<int> Number(uintptr_t connection) const;
  const std::map<int, uintptr_t>& All() const { return Accounts_; }

 private:
  std::map<int, uintptr_t> Accounts_;
  int Next_ = 1;
};

}  // namespace kivhost
