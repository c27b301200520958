#include "notification/MsnConnectionList.h"

int TMsnConnectionList::IndexOfHandle(std::uintptr_t handle) const {
  return IndexWhere([&](const TMsnConnection& c) { return c.ConnectionHandle == handle; });
}

int TMsnConnectionList::IndexOfSignInName(std::string_view signInName) const {
  return IndexWhere([&](const TMsnConnection& c) { return c.User.SignInName() == signInName; });
}
