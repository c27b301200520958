// The console's file transfer commands: offering a file in a chat, the transfers so far with
// their progress and state, accepting or refusing an offer, cancelling and closing a transfer,
// waiting for one (for scripts); and the live lines as offers arrive and transfers move on.
// Received files are stored by the host's FileIO add-in, in its downloads folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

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
  // For KivHost::OnLogLine: the line a transfer logs just before it fails tells why.
  void ReportLogLine(const std::string& line) { LastLogLine_ = line; }
  // For KivHost::OnFileSaved.
  void ReportSaved(uintptr_t fileSession, const std::filesystem::path& savedAs);

 private:
  void SendFile(const CommandLine& line);
  void Accept(const CommandLine& line);
  void Cancel(const CommandLine& line);
  void CloseFile(const CommandLine& line);
  // The transfer named by word 1, or a line saying why there is none.
  std::optional<uintptr_t> Transfer(const CommandLine& line);
  // A transfer that has ended takes no Accept or Cancel: true, and a line saying so.
  bool HasEnded(const CommandLine& line, uintptr_t fileSession);
  void CallService(const CommandLine& line, uintptr_t fileSession, const std::string& service);
  std::string FailureReason(uintptr_t fileSession) const;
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
  std::set<uintptr_t> CancelledHere_;
  std::string LastLogLine_;
};

}  // namespace kivhost
