// The console's account commands: signing accounts in and out, the account list, the contact view,
// edits through the plug-in's account services, waiting for a state (for scripts), and the live
// lines about changes.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

#include "HandleBook.h"
#include "Console.h"
#include "KivHost.h"

namespace kivhost {

class AccountConsole {
 public:
  // iniFile: the plug-in's settings, to show which server an account signs in to.
  AccountConsole(KivHost& host, Console& console, std::ostream& out, std::filesystem::path iniFile);

  // The accounts' numbers, for the other consoles that name an account.
  const HandleBook& Book() const { return Book_; }

  // For KivHost::OnProperty: prints the live line a change makes, if any.
  void ReportChange(const PropertyWrite& write, const std::optional<PropertyValue>& previous);

 private:
  void Request(const CommandLine& line);
  void PrintAccounts();
  void PrintContacts(const CommandLine& line);
  void Wait(const CommandLine& line);
  std::string AccountLine(int number, uintptr_t connection) const;
  std::optional<PropertyValue> ConnectionValue(uintptr_t connection, uint32_t key) const;

  KivHost& Host_;
  std::ostream& Out_;
  std::filesystem::path IniFile_;
  HandleBook Book_;
};

}  // namespace kivhost
