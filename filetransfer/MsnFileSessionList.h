// The file transfers of all accounts, owned, in order of creation.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "filetransfer/MsnFileSession.h"

class TMsnFileSessionList {
 public:
  TMsnFileSessionList() = default;
  ~TMsnFileSessionList() { Clear(); }
  TMsnFileSessionList(const TMsnFileSessionList&) = delete;
  TMsnFileSessionList& operator=(const TMsnFileSessionList&) = delete;

  int Count() const { return static_cast<int>(Items_.size()); }
  TMsnFileSession& Items(int index) const { return *Items_[static_cast<std::size_t>(index)]; }
  // Creates a transfer, appends it and returns it.
  TMsnFileSession& Add();
  // Destroys the transfer at index (its sender thread stopped first) and removes it.
  void Delete(int index);
  // Deletes from the front until empty.
  void Clear();
  // Position of the first transfer with that host handle, or -1.
  int IndexOfHandle(std::uintptr_t handle) const;
  // Position of the first transfer whose Cookie is exactly text, or -1.
  int IndexOfCookie(std::string_view text) const;

 private:
  std::vector<std::unique_ptr<TMsnFileSession>> Items_;
};
