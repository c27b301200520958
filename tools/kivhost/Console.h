// The host's face for people: a command table over KivHost, read line by line while the message
// loop keeps running. New commands go into the table in Console.cpp.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "KivHost.h"

namespace kivhost {

class Console {
 public:
  Console(KivHost& host, std::ostream& out);

  // Runs one command line; false once the user asked to quit.
  bool Execute(const std::string& line);
  bool QuitRequested() const { return Quit_; }
  void PrintInfo();
  void PrintServices();

 private:
  using Args = std::vector<std::string>;
  struct Command {
    std::string Usage;
    std::function<void(const Args&)> Run;
  };
  void Add(const std::string& name, std::string usage, std::function<void(const Args&)> run);
  void Call(const Args& args);

  KivHost& Host_;
  std::ostream& Out_;
  std::map<std::string, Command> Commands_;
  bool Quit_ = false;
};

}  // namespace kivhost
