// Chats of the real plug-in in the test host: three accounts on each other's lists, and the host's
// side of chats (opening, writing, captions, states, members, messages received).
#pragma once

#include "AccountFixture.h"
#include "RecordDecoding.h"

namespace kivhost {

// Three accounts, each on the others' lists.
inline std::string ThreeFriends() {
  return R"({"accounts": [
    {"email": "alice@example.com", "password": "secret", "name": "Alice Example",
     "contacts": [{"email": "bob@example.com", "name": "Bob"}, {"email": "dave@example.com", "name": "Dave"}]},
    {"email": "bob@example.com", "password": "hunter2", "name": "Bob",
     "contacts": [{"email": "alice@example.com", "name": "Alice Example"}, {"email": "dave@example.com", "name": "Dave"}]},
    {"email": "dave@example.com", "password": "d4ve", "name": "Dave",
     "contacts": [{"email": "alice@example.com", "name": "Alice Example"}, {"email": "bob@example.com", "name": "Bob"}]}
  ]})";
}

inline const std::string Dave = "dave@example.com";

class ChatFixture : public AccountFixture {
 protected:
  ChatFixture() { Accounts = ThreeFriends(); }

  uintptr_t Open(uintptr_t connection, const std::string& contact) {
    HostRecord request = records::SessionOpen(contact);
    return static_cast<uintptr_t>(Host.CallService("Protocol/MSNP8/Session/Open", connection, request.Address()));
  }
  intptr_t Session(const std::string& service, uintptr_t session, uintptr_t lParam = 0) {
    return Host.CallService("Protocol/MSNP8/Session/" + service, session, lParam);
  }
  intptr_t Say(uintptr_t session, const std::u16string& text, const FontRecord& font = {}) {
    HostRecord message = records::Message(text, font);
    return Session("SendMessage", session, message.Address());
  }
  intptr_t Invite(uintptr_t session, const std::string& contact) {
    return Session("InviteMember", session, reinterpret_cast<uintptr_t>(contact.c_str()));
  }

  std::optional<int32_t> State(uintptr_t session) const {
    auto value = Host.Property(PropertyTarget::Session, session, 1001);
    return value ? std::optional<int32_t>(value->Integer) : std::nullopt;
  }
  std::u16string Caption(uintptr_t session) const {
    auto value = Host.Property(PropertyTarget::Session, session, 1000);
    return value ? value->Text : u"";
  }
  bool WaitCaption(uintptr_t session, const std::u16string& caption) {
    return Host.RunUntil([&] { return Caption(session) == caption; }, 10000);
  }
  std::optional<bool> Typing(uintptr_t session, const std::string& member) const {
    auto value = Host.SessionMemberProperty(session, member, 1008);
    return value ? std::optional<bool>(value->Boolean) : std::nullopt;
  }

  // The host sessions of the account, oldest first.
  std::vector<uintptr_t> SessionsOf(uintptr_t connection) const {
    std::vector<uintptr_t> found;
    for (uintptr_t session : Host.Sessions())
      if (Host.Objects().Owner(ObjectKind::Session, session) == connection) found.push_back(session);
    return found;
  }
  // Waits until the account has exactly count sessions; the newest, or 0.
  uintptr_t WaitSessions(uintptr_t connection, size_t count) {
    bool reached = Host.RunUntil([&] { return SessionsOf(connection).size() == count; }, 10000);
    return reached && count ? SessionsOf(connection).back() : 0;
  }

  std::vector<ReceivedMessage> MessagesIn(uintptr_t session) const {
    std::vector<ReceivedMessage> found;
    for (const ReceivedMessage& message : Host.Messages())
      if (message.Session == session) found.push_back(message);
    return found;
  }
  // Waits until the session has received a message with that text; it, or nothing.
  std::optional<ReceivedMessage> WaitMessage(uintptr_t session, const std::u16string& text) {
    std::optional<ReceivedMessage> found;
    Host.RunUntil(
        [&] {
          for (const ReceivedMessage& message : MessagesIn(session))
            if (message.Text == text) found = message;
          return found.has_value();
        },
        10000);
    return found;
  }
  size_t CountReceived(const std::string& account, const std::string& pattern) const {
    return ReceivedMatching(account, pattern).size();
  }

  // Alice and Bob signed in, each seeing the other online.
  void AliceAndBob(uintptr_t& alice, uintptr_t& bob) {
    alice = SignIn(Alice, "secret");
    bob = SignIn(Bob, "hunter2");
    ASSERT_TRUE(WaitStatus(alice, Bob, 1));
    ASSERT_TRUE(WaitStatus(bob, Alice, 1));
  }
  // Alice's chat with Bob, open on both sides.
  void OpenChat(uintptr_t alice, uintptr_t bob, uintptr_t& aliceChat, uintptr_t& bobChat) {
    size_t bobs = SessionsOf(bob).size();
    aliceChat = Open(alice, Bob);
    ASSERT_NE(aliceChat, 0u);
    bobChat = WaitSessions(bob, bobs + 1);
    ASSERT_NE(bobChat, 0u) << "Bob's window did not open";
    ASSERT_TRUE(WaitCaption(aliceChat, u"Bob"));
  }
};

}  // namespace kivhost
