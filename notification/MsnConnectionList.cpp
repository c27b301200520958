#include "notification/MsnConnectionList.h"

TMsnConnection& TMsnConnectionList::Add() { return *Items_.emplace_back(std::make_unique<TMsnConnection>()); }

void TMsnConnectionList::Delete(int index) { Items_.erase(Items_.begin() + index); }

void TMsnConnectionList::Clear() {
  while (!Items_.empty()) Delete(0);
}

int TMsnConnectionList::IndexOfHandle(std::uintptr_t handle) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i).ConnectionHandle == handle) return i;
  return -1;
}

int TMsnConnectionList::IndexOfSignInName(std::string_view signInName) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i).User.SignInName() == signInName) return i;
  return -1;
}
