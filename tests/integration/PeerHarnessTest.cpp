// The harness's side of the test peers, on both builds (on Windows through the launcher): two
// MSNFTP peers chat and send a file through the test server, as a plug-in test will use them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "TestPeer.h"
#include "TestServer.h"

namespace {

using namespace testing_server;

// Polls done every 20 ms until it holds or the time is up. done runs before the deadline is
// checked, so a condition that already holds passes even with a limit of 0, and one that comes
// true during the last sleep still counts. The steady clock keeps the limit right if the system
// time is changed meanwhile.
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 15000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(PeerHarness, TwoPeersChatAndSendAFileThroughTheServer) {
  TestServer server(DemoAccounts());
  ASSERT_TRUE(server.Started());
  TestPeer alice(server), bob(server);
  ASSERT_TRUE(alice.Started() && bob.Started());
  ASSERT_TRUE(alice.SignIn("alice@example.com", "secret"));
  ASSERT_TRUE(bob.SignIn("bob@example.com", "hunter2", "BSY"));
  // Later steps name the chat by the literal 1, so the number is pinned here.
  ASSERT_EQ(alice.Call("bob@example.com"), 1);
  // Bob has to be in the chat before anything is said. The member list holds only the other side,
  // so alice's has one entry.
  ASSERT_TRUE(WaitUntil([&] {
    auto chat = alice.Chat(1);
    return chat && chat->Members == std::vector<std::string>{"bob@example.com"};
  }));

  ASSERT_TRUE(alice.Say(1, "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf 100%", "FN=MS%20Gothic; EF=B;"));
  // 0xFF can't occur in UTF-8, so this payload survives only if it is carried as bytes and not
  // converted as text.
  std::string odd = "MIME-Version: 1.0\r\nContent-Type: text/x-other\r\n\r\n\xff\x01";
  ASSERT_EQ(bob.Command({"SEND", "1", odd}).substr(0, 2), "OK");
  ASSERT_TRUE(alice.Typing(1));
  std::optional<PeerChat> chat;
  // The assignment inside the condition keeps the very snapshot that satisfied it, and the checks
  // below read that copy. The two messages are alice's text and her typing notice; bob's own
  // message isn't among them.
  ASSERT_TRUE(WaitUntil([&] { return (chat = bob.Chat(1)) && chat->Messages.size() == 2; }));
  EXPECT_EQ(chat->Messages[0].Kind, "text");
  EXPECT_EQ(chat->Messages[0].Text, "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf 100%");
  EXPECT_EQ(chat->Messages[0].Format, "FN=MS%20Gothic; EF=B;");
  EXPECT_EQ(chat->Messages[1].Kind, "typing");
  // bob's SEND is answered once his peer has written it; the server relays it in its own time.
  std::optional<SwitchboardRecord> board;
  // Waits for at least three and then demands exactly three (text, odd message, typing notice), so
  // a duplicate fails the test at once and not by a timeout.
  ASSERT_TRUE(WaitUntil([&] { return (board = server.Switchboard("bob@example.com")) && board->Relayed.size() >= 3; }));
  ASSERT_EQ(board->Relayed.size(), 3u);
  EXPECT_EQ(board->Relayed[0].Payload, chat->Messages[0].Payload);
  // bob's message and alice's typing notice come on two connections, in either order.
  auto bobs = std::find_if(board->Relayed.begin(), board->Relayed.end(),
                           [](const RelayedMessage& m) { return m.From == "bob@example.com"; });
  ASSERT_NE(bobs, board->Relayed.end());
  EXPECT_EQ(bobs->Payload, odd);
  EXPECT_EQ(bobs->To, std::vector<std::string>{"alice@example.com"});
  ASSERT_EQ(board->Of("alice@example.com").size(), 1u);
  // The header's length counts payload bytes: 19 and 28 for the two header lines, 2 for the blank
  // line and 2 for the body give 51.
  EXPECT_EQ(board->Of("alice@example.com")[0]->Received.back(), "MSG bob@example.com Bob " +
                                                                    std::to_string(odd.size()) + "\r\n" + odd);

  auto file = alice.MakeFile("five.bin", 5000, "seed");
  ASSERT_TRUE(file);
  // Must come before the offer, since no later command of bob's accepts it.
  ASSERT_EQ(bob.Command({"AUTOACCEPT", "on"}).substr(0, 2), "OK");
  int offered = alice.Offer(1, "five.bin", true);
  ASSERT_EQ(offered, 1);
  std::optional<PeerTransfer> sent, received;
  // Waits for the end of the transfer on both sides, however it ended; the states checked
  // afterwards tell success from failure and print the error.
  ASSERT_TRUE(WaitUntil([&] {
    sent = alice.Transfer(offered);
    received = bob.Transfer(1);
    return sent && received && sent->Ended() && received->Ended();
  }));
  EXPECT_EQ(sent->State, "completed") << sent->Error;
  EXPECT_EQ(received->State, "completed") << received->Error;
  EXPECT_TRUE(sent->Sender && sent->Listener && !received->Sender && !received->Listener);
  EXPECT_EQ(received->Bytes, 5000);
  EXPECT_EQ(received->Sha256, file->Sha256);
  EXPECT_EQ(sent->Sha256, file->Sha256);
  EXPECT_EQ(received->Commands.back(), ">BYE 16777989");

  // The server ends the chat here, so bob's "ended" state shows that a peer notices a close it
  // didn't ask for.
  EXPECT_TRUE(server.CloseSwitchboard("last"));
  EXPECT_TRUE(WaitUntil([&] { return bob.Chat(1)->State == "ended"; }));
  EXPECT_FALSE(server.Switchboards().back().Open);
}

}  // namespace
