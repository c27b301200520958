// The connections of all accounts, owned, in order of creation.
#pragma once

#include <cstdint>
#include <string_view>

#include "notification/MsnConnection.h"
#include "support/OwnedList.h"

class TMsnConnectionList : public TOwnedList<TMsnConnection> {
 public:
  // Position of the first connection with that handle, or -1.
  int IndexOfHandle(std::uintptr_t handle) const;
  // Position of the first connection whose user has exactly that sign-in name, or -1.
  int IndexOfSignInName(std::string_view signInName) const;
  // The connection that speaks for the account now: the first with that sign-in name that is
  // signed in, else the first with it; -1 when there is none.
  int IndexOfAccount(std::string_view signInName) const;
};
