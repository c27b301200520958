#include "filetransfer/MsnFileSessionList.h"

TMsnFileSession& TMsnFileSessionList::Add() { return *Items_.emplace_back(std::make_unique<TMsnFileSession>()); }

void TMsnFileSessionList::Delete(int index) {
  // Out of the list before it is destroyed, so that the list is whole meanwhile.
  std::unique_ptr<TMsnFileSession> item = std::move(Items_[static_cast<std::size_t>(index)]);
  Items_.erase(Items_.begin() + index);
}

void TMsnFileSessionList::Clear() {
  while (!Items_.empty()) Delete(0);
}

int TMsnFileSessionList::IndexOfHandle(std::uintptr_t handle) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i).FileSessionHandle == handle) return i;
  return -1;
}

int TMsnFileSessionList::IndexOfCookie(std::string_view text) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i).Cookie == text) return i;
  return -1;
}
