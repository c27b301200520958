// The connections of all accounts, owned, in order of creation.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "notification/MsnConnection.h"

class TMsnConnectionList {
 public:
  int Count() const { return static_cast<int>(Items_.size()); }
  TMsnConnection& Items(int index) const { return *Items_[static_cast<std::size_t>(index)]; }
  // Creates a connection, appends it and returns it.
  TMsnConnection& Add();
  // Frees the connection at index (its socket closes without events).
  void Delete(int index);
  // Deletes from the front until empty.
  void Clear();
  // Position of the first connection with that handle, or -1.
  int IndexOfHandle(std::uintptr_t handle) const;
  // Position of the first connection whose user has exactly that sign-in name, or -1.
  int IndexOfSignInName(std::string_view signInName) const;

 private:
  std::vector<std::unique_ptr<TMsnConnection>> Items_;
};
