// The console's file transfer commands: offering a file in a chat, the transfers so far with
// their progress and state, accepting or refusing an offer, cancelling and closing a transfer,
// waiting for one (for scripts); and the live lines as offers arrive and transfers move on.
// Received files are stored by the host's FileIO add-in, in its downloads folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>

#include "Console.h"
#include "HandleBook.h"
#include "KivHost.h"

namespace kivhost {

class FileConsole {
 public:
  // The host session a chat command argument names, or none.
  using ChatLookup = std::function<std::optional<uintptr_t>(const CommandLine& line, size_t index)>;

  FileConsole(KivHost& host, Console& console, std::ostream& out, ChatLookup chat);

  // For KivHost::OnProperty: prints the live line a file session's change makes, if any.
  void ReportChange(const PropertyWrite& write, const std::optional<PropertyValue>& previous);

 private:
  void SendFile(const CommandLine& line);
  void CallService(const CommandLine& line, const std::string& service);
  void PrintFiles();
  void Wait(const CommandLine& line);
  // The number a person uses for a file session: 1, 2, ... in the order they appeared.
  int Number(uintptr_t fileSession);
  std::optional<uintptr_t> FileSession(const CommandLine& line, size_t index) const;
  std::optional<int32_t> Value(uintptr_t fileSession, uint32_t key) const;
  std::string Describe(uintptr_t fileSession);

  KivHost& Host_;
  std::ostream& Out_;
  ChatLookup Chat_;
  HandleBook Files_;
  std::map<uintptr_t, int> QuartersShown_;  // progress lines printed so far, per file session
};

}  // namespace kivhost
