// The console whole over one host: the general, account, chat and file commands, and the live
// lines that the host's events print. main() feeds it what a person types; tests feed it lines
// the same way.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "AccountConsole.h"
#include "ChatConsole.h"
#include "Console.h"
#include "FileConsole.h"
#include "KivHost.h"

namespace kivhost {

class ConsoleApp {
 public:
  // iniFile: the plug-in's settings file. The host's On... handlers are the console's until it goes.
  ConsoleApp(KivHost& host, std::ostream& out, std::filesystem::path iniFile);
  ~ConsoleApp();
  ConsoleApp(const ConsoleApp&) = delete;
  ConsoleApp& operator=(const ConsoleApp&) = delete;

  Console& Commands() { return Console_; }
  // Runs one line; false once the user asked to quit.
  bool Execute(const std::string& line) { return Console_.Execute(line); }

 private:
  void ReportLogLine(const std::string& line);
  void ReportNotice(const Notice& notice);

  KivHost& Host_;
  std::ostream& Out_;
  Console Console_;
  AccountConsole Accounts_;
  ChatConsole Chats_;
  FileConsole Files_;
};

}  // namespace kivhost
