// Turns the account commands a person types into calls of the plug-in's account services, with
// the records the host passes them. Only parsing: nothing is called here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HandleBook.h"
#include "CommandLine.h"
#include "HostRecords.h"

namespace kivhost {

inline constexpr const char* ConnectionServices = "Protocol/MSNP8/Connection/";

struct AccountRequest {
  std::string Service;  // the name after ConnectionServices, e.g. "ChangeUserStatus"
  int Account = 0;      // the account's number; 0 for Connect
  uintptr_t Connection = 0;
  std::optional<HostRecord> Record;    // lParam, or for Connect wParam
  std::optional<std::u16string> Text;  // AddGroup: lParam points at it
  uintptr_t Number = 0;                // RemoveGroup: lParam

  uintptr_t WParam() const;
  uintptr_t LParam() const;
};

struct ParsedRequest {
  std::optional<AccountRequest> Request;
  std::string Error;  // why there is none, for the person
};

struct AccountCommandSpec {
  const char* Name;
  const char* Usage;
};

// The commands ParseAccountRequest understands, for the help text.
const std::vector<AccountCommandSpec>& AccountCommands();
// A line starting with one of those commands; accounts are looked up in the book.
ParsedRequest ParseAccountRequest(const CommandLine& line, const HandleBook& book);

}  // namespace kivhost
