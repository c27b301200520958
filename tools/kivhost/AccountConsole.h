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
  // What went wrong last (a note of the plug-in, an error notice): the reason shown when a
  // sign-in ends before the account was signed in.
  void NoteFailure(std::string text) { LastFailure_ = std::move(text); }

 private:
  void Request(const CommandLine& line);
  void PrintAccounts();
  void PrintContacts(const CommandLine& line);
  void Wait(const CommandLine& line);
  std::string AccountLine(int number, uintptr_t connection) const;
  std::optional<PropertyValue> ConnectionValue(uintptr_t connection, uint32_t key) const;
  // The account's state (1 signed in, 2 signing in, 0 signed out), 0 once the host object is gone.
  int32_t State(uintptr_t connection) const;

  KivHost& Host_;
  std::ostream& Out_;
  std::filesystem::path IniFile_;
  // Accounts keep their numbers when they end, so that they are listed alike however they ended
  // and their chats still name them.
  HandleBook Book_;
  std::string LastFailure_;
};

}  // namespace kivhost
