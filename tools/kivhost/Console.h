// The host's face for people: a command table over KivHost, read line by line while the message
// loop keeps running. The general commands live here; AccountConsole adds the account commands.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "CommandLine.h"
#include "KivHost.h"

namespace kivhost {

class Console {
 public:
  using Run = std::function<void(const CommandLine&)>;

  Console(KivHost& host, std::ostream& out);

  // Runs one command line; false once the user asked to quit.
  bool Execute(const std::string& line);
  bool QuitRequested() const { return Quit_; }
  void Add(const std::string& name, std::string usage, Run run);
  void PrintInfo();
  void PrintServices();
  // Whether log lines are printed as they come (the "log on|off" command).
  bool LiveLog() const { return LiveLog_; }

 private:
  struct Command {
    std::string Usage;
    Run Action;
  };
  void Call(const CommandLine& args);

  KivHost& Host_;
  std::ostream& Out_;
  std::map<std::string, Command> Commands_;
  bool Quit_ = false;
  bool LiveLog_ = true;
};

}  // namespace kivhost
