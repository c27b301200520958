#include "notification/MsnConnectionList.h"

int TMsnConnectionList::IndexOfHandle(std::uintptr_t handle) const {
  return IndexWhere([&](const TMsnConnection& c) { return c.ConnectionHandle == handle; });
}

int TMsnConnectionList::IndexOfSignInName(std::string_view signInName) const {
  return IndexWhere([&](const TMsnConnection& c) { return c.User.SignInName() == signInName; });
}

int TMsnConnectionList::IndexOfAccount(std::string_view signInName) const {
  // An account signed in again may still have its ended connection in the list, until the host
  // closes it: requests of the account go through the one signed in.
  int signedIn = IndexWhere([&](const TMsnConnection& c) {
    return c.State == TMsnConnection::StateSignedIn && c.User.SignInName() == signInName;
  });
  return signedIn >= 0 ? signedIn : IndexOfSignInName(signInName);
}
