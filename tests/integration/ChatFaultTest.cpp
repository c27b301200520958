// Faults in a chat with the test peer as the contact: the switchboard ending while messages wait
// (they go out, in order, on the next one: nothing lost, nothing twice), a contact who leaves and
// calls back into the window still open for them, a proxy failing the switchboard's connection,
// and the account's own connection ending.
#include "ChatFixture.h"
#include "ScriptedProxy.h"
#include "TestPeer.h"

namespace kivhost {
namespace {

struct SwitchboardEnd {
  const char* Name = "";
  bool Joined = false;  // the contact had joined the chat when it ended (else it was still ringing)
};

void PrintTo(const SwitchboardEnd& end, std::ostream* out) { *out << end.Name; }

class ChatFaults : public ChatFixture {
 protected:
  // Alice in the plug-in (with these settings), Bob as the peer, each seeing the other online.
  void AliceAndPeerBob(const std::string& settings = "") {
    Start({}, settings);
    PeerBob = std::make_unique<testing_server::TestPeer>(*Server);
    ASSERT_TRUE(PeerBob->Started());
    AliceConnection = SignIn(Alice, "secret");
    ASSERT_TRUE(PeerBob->SignIn(Bob, "hunter2"));
    ASSERT_TRUE(WaitStatus(AliceConnection, Bob, 1));
  }
  bool PeerCommand(const std::vector<std::string>& words) const { return PeerBob->Command(words).rfind("OK", 0) == 0; }

  // The texts Bob received, over all his chats, in order.
  std::vector<std::string> TextsBobGot() const {
    std::vector<std::string> texts;
    for (const testing_server::PeerChat& chat : PeerBob->Chats())
      for (const testing_server::PeerMessage& message : chat.Messages)
        if (message.Kind == "text") texts.push_back(message.Text);
    return texts;
  }
  bool WaitBobGot(const std::vector<std::string>& texts) {
    return Host.RunUntil([&] { return TextsBobGot() == texts; }, 10000);
  }

  uintptr_t AliceConnection = 0;
  std::unique_ptr<testing_server::TestPeer> PeerBob;
};

class SwitchboardEnds : public ChatFaults, public ::testing::WithParamInterface<SwitchboardEnd> {};

TEST_P(SwitchboardEnds, WhatWaitsGoesOutInOrderOnTheNextSwitchboard) {
  const bool joined = GetParam().Joined;
  AliceAndPeerBob();
  ASSERT_TRUE(PeerCommand({"AUTOANSWER", joined ? "on" : "off"}));
  uintptr_t chat = Open(AliceConnection, Bob);
  ASSERT_NE(chat, 0u);
  Say(chat, u"one");
  ASSERT_TRUE(WaitReceived(Alice, "^CAL \\d+ bob@example.com$"));
  if (joined) ASSERT_TRUE(WaitBobGot({"one"}));
  else Host.RunFor(300);  // "one" waits for Bob, who is still being rung

  ASSERT_TRUE(Server->CloseSwitchboard(Alice));
  ASSERT_TRUE(Host.RunUntil([&] { return State(chat) == 0; }, 10000));
  ASSERT_TRUE(PeerCommand({"AUTOANSWER", "on"}));
  Say(chat, u"two");
  Say(chat, u"three");
  EXPECT_EQ(State(chat), 2);

  EXPECT_TRUE(WaitBobGot({"one", "two", "three"})) << ::testing::PrintToString(TextsBobGot());
  ASSERT_TRUE(Host.RunUntil([&] { return State(chat) == 1; }, 10000));
  EXPECT_EQ(Host.Objects().SessionMembers(chat), std::vector<std::string>{Bob});
  Host.RunFor(300);
  EXPECT_EQ(TextsBobGot(), (std::vector<std::string>{"one", "two", "three"})) << "a message went twice";
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors()[0];
}

INSTANTIATE_TEST_SUITE_P(Faults, SwitchboardEnds,
                         ::testing::Values(SwitchboardEnd{"WithTheContactIn", true},
                                           SwitchboardEnd{"WhileTheContactIsRung", false}),
                         [](const ::testing::TestParamInfo<SwitchboardEnd>& info) { return info.param.Name; });

TEST_F(ChatFaults, AContactWhoLeftAndCallsBackLandsInTheWindowStillOpen) {
  AliceAndPeerBob();
  uintptr_t chat = Open(AliceConnection, Bob);
  Say(chat, u"one");
  ASSERT_TRUE(WaitBobGot({"one"}));
  ASSERT_TRUE(PeerCommand({"LEAVE", "1"}));
  ASSERT_TRUE(WaitCaption(chat, u"MSNP8(0)"));
  EXPECT_EQ(Host.Objects().SessionMembers(chat), std::vector<std::string>{Bob});

  // Bob opens a chat of his own: it takes over Alice's window, and her answer goes through it.
  ASSERT_EQ(PeerBob->Call(Alice), 2);
  ASSERT_TRUE(Host.RunUntil(
      [&] {
        auto bobs = PeerBob->Chat(2);
        return bobs && bobs->Members == std::vector<std::string>{Alice};
      },
      10000));
  ASSERT_TRUE(PeerBob->Say(2, "back again"));
  ASSERT_TRUE(WaitMessage(chat, u"back again"));
  EXPECT_EQ(SessionsOf(AliceConnection), std::vector<uintptr_t>{chat});
  EXPECT_EQ(State(chat), 1);
  EXPECT_EQ(Caption(chat), u"Bob");
  Say(chat, u"welcome back");
  EXPECT_TRUE(WaitBobGot({"one", "welcome back"})) << ::testing::PrintToString(TextsBobGot());
  ASSERT_TRUE(PeerBob->Chat(2));
  EXPECT_EQ(PeerBob->Chat(2)->Messages.back().Text, "welcome back");
  EXPECT_EQ(CountReceived(Alice, "^CAL "), 1u) << "Alice called Bob again";
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors()[0];
}

TEST_F(ChatFaults, AProxyClosingTheSwitchboardsHandshakeEndsTheChatUntilTheNextMessage) {
  using testing_server::ProxyStep;
  // The dispatch and notification servers are reached, the first switchboard is not.
  testing_server::ScriptedProxy proxy({ProxyStep::Tunnel, ProxyStep::Tunnel, ProxyStep::CloseOnRequest, ProxyStep::Tunnel});
  ASSERT_TRUE(proxy.Listening());
  AliceAndPeerBob("ProxyType=1\nProxyHost=127.0.0.1\nProxyPort=" + std::to_string(proxy.Port()) + "\n");
  uintptr_t chat = Open(AliceConnection, Bob);
  ASSERT_NE(chat, 0u);
  ASSERT_TRUE(Host.RunUntil([&] { return State(chat) == 0; }, 10000));
  EXPECT_EQ(NoticeTexts(), std::vector<std::u16string>{u"Socket Error #1000"});

  Say(chat, u"one");
  EXPECT_TRUE(WaitBobGot({"one"}));
  EXPECT_TRUE(Host.RunUntil([&] { return State(chat) == 1; }, 10000));
  std::vector<std::string> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3], requests[2]) << "both switchboards are reached through the proxy";
  EXPECT_EQ(requests[3], "CONNECT 127.0.0.1:" + std::to_string(Server->ports().Switchboard) + " HTTP/1.1");
}

// The host may keep an account's ended connection when the account signs in again.
TEST_F(ChatFaults, AChatOutlivesItsAccountsConnectionAndGoesOnWhenTheAccountIsBack) {
  AliceAndPeerBob();
  uintptr_t chat = Open(AliceConnection, Bob);
  Say(chat, u"one");
  ASSERT_TRUE(WaitBobGot({"one"}));
  ASSERT_EQ(Server->Control("DROP alice@example.com").substr(0, 2), "OK");
  ASSERT_TRUE(WaitEnded(AliceConnection));
  Say(chat, u"two");  // the switchboard still stands
  ASSERT_TRUE(WaitBobGot({"one", "two"}));

  ASSERT_TRUE(Server->CloseSwitchboard(Alice));
  ASSERT_TRUE(Host.RunUntil([&] { return State(chat) == 0; }, 10000));
  Say(chat, u"three");  // signed out: it waits
  EXPECT_EQ(State(chat), 2);
  uintptr_t again = SignIn(Alice, "secret");
  ASSERT_NE(again, 0u);
  Say(chat, u"four");
  EXPECT_TRUE(WaitBobGot({"one", "two", "three", "four"})) << ::testing::PrintToString(TextsBobGot());
  EXPECT_TRUE(Host.RunUntil([&] { return State(chat) == 1; }, 10000));
  EXPECT_EQ(Host.Connections(), (std::vector<uintptr_t>{AliceConnection, again}));
}

// A message written while the account signs in again asks for nothing until the sign-in is done,
// so that no request takes an id the sign-in expects; then one request serves what waits.
TEST_F(ChatFaults, WhatIsWrittenDuringASignInWaitsForItAndAsksOnce) {
  AliceAndPeerBob();
  uintptr_t chat = Open(AliceConnection, Bob);
  Say(chat, u"one");
  ASSERT_TRUE(WaitBobGot({"one"}));
  ASSERT_TRUE(Server->CloseSwitchboard(Alice));
  ASSERT_TRUE(Host.RunUntil([&] { return State(chat) == 0; }, 10000));
  ASSERT_EQ(Host.CallService("Protocol/MSNP8/Connection/Disconnect", AliceConnection), 1);

  // The dispatch server's CVR answer comes in two parts 0.2 s apart: the user writes meanwhile.
  ASSERT_EQ(Server->Control("FAULT dispatch:CVR split").substr(0, 2), "OK");
  const std::size_t logged = Host.LogLines().size();
  auto cvrSent = [&] {
    std::vector<std::string> lines = Host.LogLines();
    return std::any_of(lines.begin() + logged, lines.end(), [](const std::string& l) { return l.rfind("C\tCVR ", 0) == 0; });
  };
  const std::size_t requests = ReceivedMatching(Alice, "^XFR \\d+ SB$").size();
  uintptr_t again = Connect(Alice, "secret");
  ASSERT_TRUE(Host.RunUntil(cvrSent, 5000));
  Say(chat, u"two");
  Say(chat, u"three");
  EXPECT_EQ(State(chat), 2);
  ASSERT_TRUE(WaitSignedIn(again));
  EXPECT_TRUE(WaitBobGot({"one", "two", "three"})) << ::testing::PrintToString(TextsBobGot());
  EXPECT_EQ(ReceivedMatching(Alice, "^XFR \\d+ SB$").size(), requests + 1);
}

// Ids start again with every connection: the answer to a request of the account's new connection
// goes to the chat that asked on it, not to one whose request the old connection took with it.
TEST_F(ChatFaults, AnAnswerGoesToTheChatThatAskedOnThatConnection) {
  Start();
  uintptr_t alice = 0, bob = 0;
  AliceAndBob(alice, bob);
  SignIn(Dave, "d4ve");
  ASSERT_TRUE(WaitStatus(alice, Dave, 1));
  ASSERT_EQ(Server->Control("FAULT ns:XFR close").substr(0, 2), "OK");
  uintptr_t bobChat = Open(alice, Bob);
  ASSERT_NE(bobChat, 0u);
  ASSERT_TRUE(WaitEnded(alice));

  uintptr_t again = SignIn(Alice, "secret");
  ASSERT_TRUE(WaitStatus(again, Dave, 1));
  uintptr_t daveChat = Open(again, Dave);
  ASSERT_NE(daveChat, 0u);
  EXPECT_TRUE(WaitCaption(daveChat, u"Dave"));
  EXPECT_TRUE(WaitCaption(bobChat, u"Bob")) << "the chat opened before goes on once signed in";
  EXPECT_EQ(Host.Objects().SessionMembers(daveChat), std::vector<std::string>{Dave});
}

// Two accounts of the plug-in chat with Bob; Bob leaves Dave's chat and calls Dave again: the call
// lands in Dave's window, not in a new one because Alice's chat with Bob came first.
TEST_F(ChatFaults, ACallBackLandsInTheWindowOfTheAccountCalled) {
  Start();
  uintptr_t alice = 0, bob = 0, aliceChat = 0, bobWithAlice = 0;
  AliceAndBob(alice, bob);
  uintptr_t dave = SignIn(Dave, "d4ve");
  ASSERT_TRUE(WaitStatus(dave, Bob, 1));
  ASSERT_TRUE(WaitStatus(bob, Dave, 1));
  OpenChat(alice, bob, aliceChat, bobWithAlice);
  std::size_t bobs = SessionsOf(bob).size();
  uintptr_t daveChat = Open(dave, Bob);
  uintptr_t bobWithDave = WaitSessions(bob, bobs + 1);
  ASSERT_NE(bobWithDave, 0u);
  ASSERT_TRUE(WaitCaption(daveChat, u"Bob"));

  ASSERT_NE(Session("Close", bobWithDave), 0);
  ASSERT_TRUE(Host.RunUntil([&] { return Caption(daveChat) != u"Bob"; }, 10000));
  uintptr_t bobAgain = Open(bob, Dave);
  ASSERT_NE(bobAgain, 0u);
  ASSERT_TRUE(WaitCaption(bobAgain, u"Dave"));
  Say(bobAgain, u"back again");
  EXPECT_TRUE(WaitMessage(daveChat, u"back again"));
  EXPECT_EQ(SessionsOf(dave), std::vector<uintptr_t>{daveChat});
  EXPECT_EQ(Caption(daveChat), u"Bob");
}

}  // namespace
}  // namespace kivhost
