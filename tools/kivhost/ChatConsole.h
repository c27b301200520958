// The console's chat commands: opening a chat from an account, writing into it with a font,
// typing notices, inviting, closing, the list of chats, waiting for what a chat shows (for
// scripts), and the live lines of chats and their messages.
#pragma once

#include <map>
#include <optional>
#include <ostream>

#include "Console.h"
#include "HandleBook.h"
#include "KivHost.h"

namespace kivhost {

class ChatConsole {
 public:
  // accounts: the account numbers of the account commands.
  ChatConsole(KivHost& host, Console& console, std::ostream& out, const HandleBook& accounts);

  // For KivHost::OnProperty and KivHost::OnMessage: print the live line, if any. A chat gets its
  // number when the console first hears of it.
  void ReportChange(const PropertyWrite& write, const std::optional<PropertyValue>& previous);
  void ReportMessage(const ReceivedMessage& message);

  // The host session of the chat numbered by word `index` of the line; nothing when there is none.
  std::optional<uintptr_t> Find(const CommandLine& line, size_t index) const;

 private:
  void Open(const CommandLine& line);
  void Say(const CommandLine& line);
  void SendText(const CommandLine& line);
  void Typing(const CommandLine& line);
  void Invite(const CommandLine& line);
  void Close(const CommandLine& line);
  void List();
  void Font(const CommandLine& line);
  void Wait(const CommandLine& line);

  // As Find, and a line saying so when there is none.
  std::optional<uintptr_t> Chat(const CommandLine& line, size_t index);
  int Number(uintptr_t session);
  std::string Prefix(uintptr_t session) { return "[chat " + std::to_string(Number(session)) + "] "; }
  std::string AccountOf(uintptr_t session) const;
  intptr_t CallSession(const std::string& service, uintptr_t session, uintptr_t lParam = 0);

  KivHost& Host_;
  std::ostream& Out_;
  const HandleBook& Accounts_;
  HandleBook Chats_;
  // The account of each chat, as it was when the chat appeared: a chat outlives its host session.
  std::map<uintptr_t, int> AccountNumbers_;
  FontRecord Font_;
};

}  // namespace kivhost
