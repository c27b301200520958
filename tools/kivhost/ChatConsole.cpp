#include "ChatConsole.h"

#include "ChatText.h"
#include "HostPaths.h"
#include "HostRecords.h"
#include "RecordDecoding.h"

namespace kivhost {

namespace {

constexpr const char* SessionServices = "Protocol/MSNP8/Session/";
constexpr uint32_t CaptionKey = 1000, StateKey = 1001, MemberNameKey = 1001, TypingKey = 1008;
constexpr int DefaultWaitMs = 15000;

}  // namespace

ChatConsole::ChatConsole(KivHost& host, Console& console, std::ostream& out, const HandleBook& accounts)
    : Host_(host), Out_(out), Accounts_(accounts), Font_(DefaultChatFont()) {
  console.Add("chat", "chat N CONTACT  (opens a chat from account N)", [this](const CommandLine& l) { Open(l); });
  console.Add("say", "say K TEXT  (writes into chat K with the font, see font)", [this](const CommandLine& l) { Say(l); });
  console.Add("sendtext", "sendtext K FILE  (writes the UTF-8 text of FILE into chat K as one message; for texts "
              "longer than a terminal passes in one line, 4095 bytes)",
              [this](const CommandLine& l) { SendText(l); });
  console.Add("typing", "typing K  (tells chat K that you are typing)", [this](const CommandLine& l) { Typing(l); });
  console.Add("invite", "invite K CONTACT  (asks one more contact into chat K)", [this](const CommandLine& l) { Invite(l); });
  console.Add("close", "close K", [this](const CommandLine& l) { Close(l); });
  console.Add("chats", "chats  (number, account, caption, state, members)", [this](const CommandLine&) { List(); });
  console.Add("font", "font [SIZE COLOR STYLE [FACE]]  (e.g. font 10 FF0000 B MS Gothic; - for none)",
              [this](const CommandLine& l) { Font(l); });
  console.Add("waitchat", "waitchat K open | messages COUNT | typing CONTACT [MS]  (runs the loop until then)",
              [this](const CommandLine& l) { Wait(l); });
}

int ChatConsole::Number(uintptr_t session) {
  if (std::optional<int> number = Chats_.Number(session)) return *number;
  int number = Chats_.Add(session);
  if (std::optional<int> account = Accounts_.Number(Host_.Objects().Owner(ObjectKind::Session, session)))
    AccountNumbers_[session] = *account;
  Out_ << "[chat " << number << "] " << AccountOf(session) << ": new chat" << std::endl;
  return number;
}

std::string ChatConsole::AccountOf(uintptr_t session) const {
  auto account = AccountNumbers_.find(session);
  return "account " + (account != AccountNumbers_.end() ? std::to_string(account->second) : std::string("?"));
}

void ChatConsole::ReportChange(const PropertyWrite& write, const std::optional<PropertyValue>& previous) {
  const PropertyAddress& at = write.Address;
  // Handle 0 is a chat the host has not been shown.
  if ((at.Target != PropertyTarget::Session && at.Target != PropertyTarget::SessionMember) || at.Object == 0) return;
  // Building the prefix may number the chat and print its "new chat" line. It comes before the
  // description is known, so even a change that gives no line makes the chat known, and the
  // announcement keeps a line of its own.
  std::string prefix = Prefix(at.Object);
  if (std::optional<std::string> text = DescribeChatChange(write, previous)) Out_ << prefix << *text << std::endl;
}

void ChatConsole::ReportMessage(const ReceivedMessage& message) {
  Out_ << Prefix(message.Session) << DescribeMessage(message) << std::endl;
}

// Only looks up, unlike Number: an unknown chat is never added by typing its number.
std::optional<uintptr_t> ChatConsole::Find(const CommandLine& line, size_t index) const {
  std::optional<uintptr_t> number = line.Number(index);
  return number ? Chats_.Handle(static_cast<int>(*number)) : std::nullopt;
}

std::optional<uintptr_t> ChatConsole::Chat(const CommandLine& line, size_t index) {
  std::optional<uintptr_t> session = Find(line, index);
  if (!session) Out_ << "no chat \"" << line.Word(index) << "\" (see chats)\n";
  return session;
}

intptr_t ChatConsole::CallSession(const std::string& service, uintptr_t session, uintptr_t lParam) {
  return Host_.CallService(SessionServices + service, session, lParam);
}

// A bad account number is reported before a missing contact, so "chat 9" without an account 9 says
// that there is no such account rather than showing the usage.
void ChatConsole::Open(const CommandLine& line) {
  std::optional<uintptr_t> number = line.Number(1);
  std::optional<uintptr_t> connection = number ? Accounts_.Handle(static_cast<int>(*number)) : std::nullopt;
  if (!connection || line.size() < 3) {
    Out_ << (connection ? "usage: chat N CONTACT" : "no account \"" + line.Word(1) + "\" (see accounts)") << "\n";
    return;
  }
  HostRecord request = records::SessionOpen(line[2]);
  // A result of 0 means that no session came about, so nothing is numbered.
  auto session = static_cast<uintptr_t>(CallSession("Open", *connection, request.Address()));
  if (session == 0) {
    Out_ << "no chat opened (see the notices)\n";
    return;
  }
  Out_ << "chat " << Number(session) << ": with " << line[2] << "\n";
}

void ChatConsole::Say(const CommandLine& line) {
  std::optional<uintptr_t> session = Chat(line, 1);
  if (!session) return;
  // The text is taken from the line as typed, so the spaces between its words survive: "say 1 a
  // b" sends "a  b".
  HostRecord message = records::Message(FromUtf8(line.Rest(2)), Font_);
  if (CallSession("SendMessage", *session, message.Address()) == 0) Out_ << "the plug-in no longer knows this chat\n";
}

void ChatConsole::SendText(const CommandLine& line) {
  std::optional<uintptr_t> session = line.size() < 3 ? std::nullopt : Chat(line, 1);
  if (line.size() < 3) Out_ << "usage: sendtext K FILE\n";
  if (!session) return;
  std::string error;
  std::optional<std::u16string> text = ReadMessageFile(PathFromUtf8(line.Rest(2)), error);
  if (!text) {
    Out_ << error << "\n";
    return;
  }
  HostRecord message = records::Message(*text, Font_);
  if (CallSession("SendMessage", *session, message.Address()) == 0) {
    Out_ << "the plug-in no longer knows this chat\n";
    return;
  }
  Out_ << "chat " << line[1] << ": " << text->size() << " characters sent\n";
}

void ChatConsole::Typing(const CommandLine& line) {
  if (std::optional<uintptr_t> session = Chat(line, 1))
    Out_ << (CallSession("BeginTyping", *session) ? "typing notice sent" : "no typing notice (switched off?)") << "\n";
}

void ChatConsole::Invite(const CommandLine& line) {
  std::optional<uintptr_t> session = Chat(line, 1);
  if (!session) return;
  if (line.size() < 3) {
    Out_ << "usage: invite K CONTACT\n";
    return;
  }
  // The service receives a bare pointer to these characters, so the string must live until the
  // call is over.
  std::string contact = line[2];
  if (CallSession("InviteMember", *session, reinterpret_cast<uintptr_t>(contact.c_str())) == 0)
    Out_ << "the plug-in no longer knows this chat\n";
}

void ChatConsole::Close(const CommandLine& line) {
  std::optional<uintptr_t> session = Chat(line, 1);
  if (!session) return;
  CallSession("Close", *session);
  Out_ << "chat " << line.Word(1) << ": closed\n";
  // The number goes only after the call. Were it removed first, a change reported during the
  // closing would bring the session back under a number as a new chat. Chat has already parsed
  // this same word, so the number is present.
  Chats_.Remove(static_cast<int>(*line.Number(1)));
}

// Caption, state, members and typing are read from the host at each listing; the console keeps no
// copy of them, and an absent state shows as "unknown".
void ChatConsole::List() {
  if (Chats_.All().empty()) Out_ << "no chats (chat N CONTACT)\n";
  for (const auto& [number, session] : Chats_.All()) {
    auto caption = Host_.Property(PropertyTarget::Session, session, CaptionKey);
    auto state = Host_.Property(PropertyTarget::Session, session, StateKey);
    Out_ << number << ": " << AccountOf(session) << ", \"" << (caption ? ToUtf8(caption->Text) : "") << "\", "
         << (state ? ChatStateText(state->Integer) : "unknown") << "\n";
    for (const std::string& member : Host_.Objects().SessionMembers(session)) {
      auto name = Host_.SessionMemberProperty(session, member, MemberNameKey);
      auto typing = Host_.SessionMemberProperty(session, member, TypingKey);
      Out_ << "  " << member << " \"" << (name ? ToUtf8(name->Text) : "") << "\""
           << (typing && typing->Boolean ? " (typing)" : "") << "\n";
    }
  }
}

// Without words it only shows the font. A word that does not parse leaves the current font as it
// was, since Font_ is replaced only by a complete result.
void ChatConsole::Font(const CommandLine& line) {
  if (line.size() > 1) {
    std::string error;
    std::optional<FontRecord> font = ParseFont(line, 1, error);
    if (!font) {
      Out_ << error << "\n";
      return;
    }
    Font_ = *font;
  }
  Out_ << "font: " << DescribeFont(Font_) << "\n";
}

// Picks a test from the words, then lets the host's loop run until the test holds for the chat or
// the time is up. An unknown condition leaves the test empty, which is what the usage check looks
// for.
void ChatConsole::Wait(const CommandLine& line) {
  // The chat may be one that has yet to come in.
  std::optional<uintptr_t> number = line.Number(1);
  std::string what = line.Word(2);
  std::function<bool(uintptr_t)> reached;
  // The optional time follows the condition: word 3 in "waitchat 2 open 500", word 4 in "waitchat
  // 2 messages 3 500".
  size_t msWord = 3;
  if (what == "open") {
    reached = [this](uintptr_t session) {
      auto state = Host_.Property(PropertyTarget::Session, session, StateKey);
      return state && state->Integer == 1;
    };
  } else if (what == "messages" && line.Number(3)) {
    size_t count = *line.Number(3);
    what += " " + line.Word(3);
    // Counts all messages the host holds for the session, not just those arriving from now on.
    // With three already there, "messages 3" is met at once.
    reached = [this, count](uintptr_t session) {
      size_t received = 0;
      for (const ReceivedMessage& message : Host_.Messages()) received += message.Session == session;
      return received >= count;
    };
    msWord = 4;
  } else if (what == "typing" && line.size() > 3) {
    std::string contact = line[3];
    what += " " + contact;
    reached = [this, contact](uintptr_t session) {
      auto typing = Host_.SessionMemberProperty(session, contact, TypingKey);
      return typing && typing->Boolean;
    };
    msWord = 4;
  }
  if (!number || !reached) {
    Out_ << "usage: waitchat K open | messages COUNT | typing CONTACT [MS]\n";
    return;
  }
  std::optional<uintptr_t> ms = line.Number(msWord);
  bool done = Host_.RunUntil(
      [&] {
        // Looked up anew at each test, because the chat may get its number only while the loop
        // runs. Until then the test is false and the wait goes on.
        std::optional<uintptr_t> session = Chats_.Handle(static_cast<int>(*number));
        return session && reached(*session);
      },
      ms ? static_cast<int>(*ms) : DefaultWaitMs);
  Out_ << (done ? "reached: " : "timed out waiting for: ") << "chat " << *number << " " << what << "\n";
}

}  // namespace kivhost
