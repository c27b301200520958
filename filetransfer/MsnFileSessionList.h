// The file transfers of all accounts, owned, in order of creation. Deleting a transfer stops its
// sender thread and waits for it before anything of the transfer goes.
#pragma once

#include <cstdint>
#include <string_view>

#include "filetransfer/MsnFileSession.h"
#include "support/OwnedList.h"

class TMsnFileSessionList : public TOwnedList<TMsnFileSession> {
 public:
  // Position of the first transfer with that host handle, or -1.
  int IndexOfHandle(std::uintptr_t handle) const;
  // Position of the first transfer of the account signInName whose Cookie is exactly text, or -1.
  // The account counts because two accounts in one plug-in may chat with each other: each has
  // its own transfer under the same cookie.
  int IndexOfCookie(std::string_view text, std::string_view signInName) const;
};
