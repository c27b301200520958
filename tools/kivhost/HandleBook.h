// The numbers a person uses for the host's objects (accounts, chats): 1, 2, ... in the order the
// console first met them, never reused, so that "status 2 BSY" keeps meaning the same account
// after another one has signed out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace kivhost {

class HandleBook {
 public:
  int Add(uintptr_t handle);
  void Remove(int number);
  std::optional<uintptr_t> Handle(int number) const;
  std::optional<int> Number(uintptr_t handle) const;
  const std::map<int, uintptr_t>& All() const { return Handles_; }

 private:
  std::map<int, uintptr_t> Handles_;
  int Next_ = 1;
};

}  // namespace kivhost
