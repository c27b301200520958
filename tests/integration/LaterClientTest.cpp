// A contact on a later messenger client, played by the test peer: what such clients send one
// another into a chat reaches the host neither as text nor otherwise and leaves a typing notice
// standing, a nudge is one notice, and the text sent right after each arrives whole. Payloads of
// other content types, or of none, are still text.
#include "ChatFixture.h"
#include "LaterClientPayloads.h"
#include "TestPeer.h"

namespace kivhost {
namespace {

class LaterClient : public ChatFixture {
 protected:
  // Alice in the plug-in, in a chat opened to Bob, the peer (its chat 1).
  void ChatWithPeerBob() {
    Start();
    PeerBob = std::make_unique<testing_server::TestPeer>(*Server);
    ASSERT_TRUE(PeerBob->Started());
    ASSERT_TRUE(PeerBob->SignIn(Bob, "hunter2"));
    uintptr_t alice = SignIn(Alice, "secret");
    ASSERT_TRUE(WaitStatus(alice, Bob, 1));
    Chat = Open(alice, Bob);
    ASSERT_NE(Chat, 0u);
    ASSERT_TRUE(WaitCaption(Chat, u"Bob"));
  }
  bool Send(const std::string& payload, char ack = 'U') const {
    return PeerBob->Result({"SEND", "1", payload, std::string(1, ack)}).has_value();
  }
  // Bob writes text (ASCII); true once it has reached the host whole, after everything sent before it.
  bool SayAndWait(const std::string& text) {
    return PeerBob->Say(1, text) && WaitMessage(Chat, std::u16string(text.begin(), text.end())).has_value();
  }
  bool WaitLogged(const std::string& text) {
    return Host.RunUntil([&] { return AllLog().find(text) != std::string::npos; }, 10000);
  }

  std::unique_ptr<testing_server::TestPeer> PeerBob;
  uintptr_t Chat = 0;
};

TEST_F(LaterClient, ItsPayloadsAreNoTextANudgeIsOneNoticeAndTheTextAfterEachArrivesWhole) {
  ChatWithPeerBob();
  const std::u16string nudge = u"Bob さんがチャット「Bob」でナッジを送信しました。";
  for (const testing_support::LaterClientPayload& row : testing_support::LaterClientPayloads(Alice)) {
    SCOPED_TRACE(row.Name);
    const std::size_t messages = MessagesIn(Chat).size(), notices = Host.Notices().size();
    ASSERT_TRUE(Send(row.Payload, row.Ack));
    const std::string after = std::string("after ") + row.Name;
    ASSERT_TRUE(SayAndWait(after));
    EXPECT_EQ(MessagesIn(Chat).size(), messages + 1) << "shown as text";
    std::vector<Notice> all = Host.Notices();
    std::vector<std::u16string> added;
    for (std::size_t i = notices; i < all.size(); ++i) {
      added.push_back(all[i].Text);
      EXPECT_EQ(all[i].Kind, 0);
    }
    EXPECT_EQ(added, row.Nudge ? std::vector<std::u16string>{nudge} : std::vector<std::u16string>{});
    // The log shows it as it shows every item received.
    EXPECT_NE(AllLog().find("MSG bob@example.com Bob " + std::to_string(row.Payload.size()) + "\r\n" +
                            testing_support::LaterClientMime),
              std::string::npos);
  }
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors()[0];
}

TEST_F(LaterClient, ItsPayloadsLeaveATypingNoticeStandingAndOtherTypesAreText) {
  ChatWithPeerBob();
  ASSERT_TRUE(PeerBob->Typing(1));
  ASSERT_TRUE(Host.RunUntil([&] { return Typing(Chat, Bob) == true; }, 10000));
  const std::string keepAlive = testing_support::LaterClientMime + "text/x-keepalive\r\n\r\n";
  ASSERT_TRUE(Send(keepAlive));
  ASSERT_TRUE(WaitLogged(keepAlive));
  EXPECT_EQ(Typing(Chat, Bob), true) << "a keep-alive ended Bob's typing";

  // Older clients rely on these being text: a profile and a payload without a content type.
  ASSERT_TRUE(Send(testing_support::LaterClientMime + "text/x-msmsgsprofile; charset=UTF-8\r\n\r\nprofile text"));
  ASSERT_TRUE(Send("MIME-Version: 1.0\r\n\r\nno type"));
  ASSERT_TRUE(SayAndWait("last"));
  std::vector<std::u16string> texts;
  for (const ReceivedMessage& message : MessagesIn(Chat)) texts.push_back(message.Text);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"profile text", u"no type", u"last"}));
  EXPECT_EQ(Typing(Chat, Bob), false);
}

}  // namespace
}  // namespace kivhost
