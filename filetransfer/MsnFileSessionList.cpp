/*
 * Both lookups hand IndexWhere a predicate that compares the transfers' current fields, so a
 * changed handle or cookie needs no index update.
 */
#include "filetransfer/MsnFileSessionList.h"

int TMsnFileSessionList::IndexOfHandle(std::uintptr_t handle) const {
  return IndexWhere([&](const TMsnFileSession& transfer) { return transfer.FileSessionHandle == handle; });
}

int TMsnFileSessionList::IndexOfCookie(std::string_view text, std::string_view signInName) const {
  return IndexWhere([&](const TMsnFileSession& transfer) {
    return transfer.Cookie == text && transfer.User.SignInName() == signInName;
  });
}
