// Chats in the host: opening, both ways with fonts and Japanese text, typing, invitations,
// captions, renames, a contact who left or whose switchboard ended, a contact calling back into
// the window already open, and the settings that change all that; the real plug-in against the
// independent test server.
#include <chrono>

#include "ChatFixture.h"

namespace kivhost {
namespace {

using Chat = ChatFixture;

TEST_F(Chat, TwoAccountsChatBothWaysWithFontsTypingAndJapanese) {
  Start();
  uintptr_t alice, bob;
  AliceAndBob(alice, bob);

  uintptr_t chat = Open(alice, Bob);
  ASSERT_NE(chat, 0u);
  // At once: being set up, the fallback caption, Bob in the window, and the switchboard asked for.
  EXPECT_EQ(State(chat), 2);
  EXPECT_EQ(Caption(chat), u"MSNP8(0)");
  EXPECT_EQ(Host.Objects().SessionMembers(chat), std::vector<std::string>{Bob});
  EXPECT_EQ(Host.SessionMemberProperty(chat, Bob, 1001)->Text, u"bob@example.com");
  EXPECT_EQ(Host.SessionMemberProperty(chat, Bob, 1002)->Integer, 0);
  EXPECT_TRUE(WaitReceived(Alice, "^XFR \\d+ SB$"));

  // Bob's window opens when the chat is established; both show the other's name.
  uintptr_t bobChat = WaitSessions(bob, 1);
  ASSERT_NE(bobChat, 0u);
  ASSERT_TRUE(WaitCaption(chat, u"Bob"));
  ASSERT_TRUE(WaitCaption(bobChat, u"Alice Example"));
  EXPECT_EQ(State(chat), 1);
  EXPECT_EQ(State(bobChat), 1);

  const std::u16string greeting = u"こんにちは、ボブさん。\r\n二行目です。";
  const FontRecord gothic{u"ＭＳ ゴシック", 128, 10, 0x0000FF, -1, 2};
  EXPECT_EQ(Say(chat, greeting, gothic), 1);
  std::optional<ReceivedMessage> got = WaitMessage(bobChat, greeting);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Sender, Alice);
  ASSERT_TRUE(got->Font && got->Font->FontName);
  EXPECT_EQ(*got->Font->FontName, u"ＭＳ ゴシック");
  EXPECT_EQ(got->Font->Charset, 128);
  EXPECT_EQ(got->Font->FontSize, 10);
  EXPECT_EQ(got->Font->Color, 0x0000FF);
  EXPECT_EQ(got->Font->BackColor, -1);
  EXPECT_EQ(got->Font->Style, 2u);
  // On the wire exactly as the format is written.
  std::optional<testing_server::SwitchboardRecord> board = Server->Switchboard(Alice);
  ASSERT_TRUE(board);
  ASSERT_FALSE(board->Relayed.empty());
  EXPECT_EQ(board->Relayed[0].Payload,
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            "X-MMS-IM-Format: FN=%EF%BC%AD%EF%BC%B3%20%E3%82%B4%E3%82%B7%E3%83%83%E3%82%AF; EF=B; CO=FF; CS=80;\r\n"
            "X-KIV-IM-Format: FS=10; BC=;\r\n\r\n" +
                ToUtf8(greeting));

  // Bob types, then answers: the notice shows at once and goes with his message.
  EXPECT_EQ(Session("BeginTyping", bobChat), 2);
  EXPECT_EQ(Session("EndTyping", bobChat), 0);
  ASSERT_TRUE(Host.RunUntil([&] { return Typing(chat, Bob) == true; }, 10000));
  EXPECT_TRUE(MessagesIn(chat).empty()) << "the typing notice reached the chat text";
  const std::u16string answer = u"Hi Alice 😀 — 元気です";
  const FontRecord arial{u"Arial", 0, 12, 0x008000, 0xFFFFFF, 4 + 8};
  EXPECT_EQ(Say(bobChat, answer, arial), 2);
  got = WaitMessage(chat, answer);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Sender, Bob);
  EXPECT_EQ(*got->Font->FontName, u"Arial");
  EXPECT_EQ(got->Font->Color, 0x008000);
  EXPECT_EQ(got->Font->BackColor, 0xFFFFFF);
  EXPECT_EQ(got->Font->Style, 12u);
  EXPECT_EQ(Typing(chat, Bob), false);

  // A text too long for one message arrives whole, in pieces, in order.
  std::u16string story;
  for (int i = 0; i < 300; ++i) story += u"長い話の" + FromUtf8(std::to_string(i)) + u"行目。";
  Say(chat, story, gothic);
  ASSERT_TRUE(Host.RunUntil(
      [&] {
        std::u16string joined;
        for (const ReceivedMessage& message : MessagesIn(bobChat))
          if (message.Text != greeting) joined += message.Text;
        return joined == story;
      },
      10000));
  EXPECT_GE(MessagesIn(bobChat).size(), 3u);

  EXPECT_EQ(Session("Close", chat), 1);
  EXPECT_TRUE(Host.Sessions() == std::vector<uintptr_t>{bobChat});
  EXPECT_EQ(Session("Close", chat), 0);
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors()[0];
}

TEST_F(Chat, OpeningIsRefusedForOneselfWhileHiddenAndForContactsOffline) {
  Start();
  uintptr_t alice = SignIn(Alice, "secret");
  const std::u16string self = u"自分にメッセージを送信することはできません。";
  const std::u16string offline = u"オフラインのメンバにメッセージを送信することはできません。";
  const std::u16string hidden = u"不可視に設定されているのでメッセージを送信できません。";

  EXPECT_EQ(Open(alice, "Alice@Example.COM"), 0u);
  EXPECT_TRUE(HasNotice(self));
  EXPECT_EQ(Open(alice, Bob), 0u);  // listed, signed out
  EXPECT_TRUE(HasNotice(offline));
  EXPECT_EQ(Open(alice + 1000, Dave), 0u);  // no such connection
  for (const Notice& notice : Host.Notices()) EXPECT_EQ(notice.Kind, 0);

  // Somebody on no list at all may be written to.
  uintptr_t stranger = Open(alice, "stranger@example.com");
  EXPECT_NE(stranger, 0u);
  EXPECT_TRUE(WaitReceived(Alice, "^XFR \\d+ SB$"));

  HostRecord hide = records::ChangeUserStatus(8);
  Call("ChangeUserStatus", alice, hide);
  ASSERT_TRUE(Host.RunUntil([&] { return Int(alice, 1002) == 8; }, 10000));
  EXPECT_EQ(Open(alice, "stranger@example.com"), 0u);
  EXPECT_TRUE(HasNotice(hidden));
  EXPECT_EQ(SessionsOf(alice), std::vector<uintptr_t>{stranger});
}

TEST_F(Chat, CaptionsNameEveryMemberAndFollowARenameInEverySession) {
  Start();
  uintptr_t alice, bob;
  AliceAndBob(alice, bob);
  SignIn(Dave, "d4ve");
  ASSERT_TRUE(WaitStatus(alice, Dave, 1));

  uintptr_t withBob, bobsWindow;
  OpenChat(alice, bob, withBob, bobsWindow);
  uintptr_t withDave = Open(alice, Dave);
  ASSERT_TRUE(WaitCaption(withDave, u"Dave"));
  intptr_t position = Invite(withDave, Bob);
  EXPECT_GT(position, 0);
  ASSERT_TRUE(WaitCaption(withDave, u"Dave, Bob"));
  EXPECT_EQ(Host.Objects().SessionMembers(withDave), (std::vector<std::string>{Dave, Bob}));

  // Inviting oneself: a notice, and the service answers as if it had invited.
  EXPECT_EQ(Invite(withDave, "ALICE@example.com"), position);
  EXPECT_TRUE(HasNotice(u"自分にメッセージを送信することはできません。"));

  HostRecord rename = records::ChangeUserName(u"Bobby B");
  Call("ChangeUserName", bob, rename);
  ASSERT_TRUE(WaitCaption(withBob, u"Bobby B"));
  ASSERT_TRUE(WaitCaption(withDave, u"Dave, Bobby B"));
  EXPECT_EQ(Host.SessionMemberProperty(withBob, Bob, 1001)->Text, u"Bobby B");
  EXPECT_EQ(Host.SessionMemberProperty(withDave, Bob, 1001)->Text, u"Bobby B");
}

TEST_F(Chat, AContactWhoLeftIsInvitedAgainAndAnEndedSwitchboardIsReplaced) {
  Start();
  uintptr_t alice, bob, chat, bobChat;
  AliceAndBob(alice, bob);
  OpenChat(alice, bob, chat, bobChat);
  Say(chat, u"one");
  ASSERT_TRUE(WaitMessage(bobChat, u"one"));

  // Bob closes his window: he leaves the chat, yet stays in Alice's.
  EXPECT_EQ(Session("Close", bobChat), 2);
  ASSERT_TRUE(WaitCaption(chat, u"MSNP8(0)"));
  EXPECT_EQ(Host.Objects().SessionMembers(chat), std::vector<std::string>{Bob});
  EXPECT_EQ(State(chat), 1);

  // The next message calls him back; it follows once he has joined.
  Say(chat, u"two");
  uintptr_t bobAgain = WaitSessions(bob, 1);
  ASSERT_NE(bobAgain, 0u);
  EXPECT_NE(bobAgain, bobChat);
  ASSERT_TRUE(WaitMessage(bobAgain, u"two"));
  EXPECT_EQ(CountReceived(Alice, "^CAL \\d+ bob@example.com$"), 2u);

  // The server ends the switchboard: both windows show it ended; Alice's next message asks for a
  // new one, and Bob's window, still open, receives it.
  size_t xfrs = CountReceived(Alice, "^XFR \\d+ SB$");
  ASSERT_TRUE(Server->CloseSwitchboard(Alice));
  ASSERT_TRUE(Host.RunUntil([&] { return State(chat) == 0 && State(bobAgain) == 0; }, 10000));
  Say(chat, u"three");
  EXPECT_EQ(State(chat), 2);
  ASSERT_TRUE(WaitMessage(bobAgain, u"three"));
  EXPECT_EQ(CountReceived(Alice, "^XFR \\d+ SB$"), xfrs + 1);
  EXPECT_EQ(SessionsOf(bob), std::vector<uintptr_t>{bobAgain});
  EXPECT_EQ(State(chat), 1);
  EXPECT_EQ(State(bobAgain), 1);
}

TEST_F(Chat, WithoutOpenWhenConnectedACallBackLandsInTheOpenWindowWithWhatWaitedThere) {
  Start({}, "[Session]\nOpenWhenConnected=0\n");
  uintptr_t alice, bob;
  AliceAndBob(alice, bob);

  // Written before the switchboard has answered: it waits, with the invitation, since Alice's
  // chat is never shown as open.
  uintptr_t chat = Open(alice, Bob);
  Say(chat, u"written at once");
  ASSERT_TRUE(Host.RunUntil([&] { return Server->Switchboard(Alice).has_value(); }, 10000));
  Host.RunFor(300);
  EXPECT_EQ(State(chat), 2);
  EXPECT_TRUE(SessionsOf(bob).empty());
  EXPECT_EQ(CountReceived(Alice, "^CAL "), 0u);

  // Bob writes to Alice (his first message waits like hers, his second calls her in).
  uintptr_t bobChat = Open(bob, Alice);
  Say(bobChat, u"hello from Bob");
  ASSERT_TRUE(Host.RunUntil(
      [&] {
        auto board = Server->Switchboard(Bob);
        return board && board->Id != Server->Switchboard(Alice)->Id;
      },
      10000));
  Host.RunFor(300);
  Say(bobChat, u"second from Bob");

  // Alice's incoming chat takes over her open window, and what she wrote there goes out.
  ASSERT_TRUE(WaitMessage(chat, u"second from Bob"));
  std::vector<ReceivedMessage> inChat = MessagesIn(chat);
  ASSERT_EQ(inChat.size(), 2u);
  EXPECT_EQ(inChat[0].Text, u"hello from Bob");
  EXPECT_EQ(SessionsOf(alice), std::vector<uintptr_t>{chat});
  EXPECT_EQ(State(chat), 1);
  ASSERT_TRUE(WaitMessage(bobChat, u"written at once"));
  EXPECT_EQ(State(bobChat), 2) << "an outgoing chat is never shown as open";
}

TEST_F(Chat, TypingNoticesExpireAfterFiveSeconds) {
  Start();
  uintptr_t alice, bob, chat, bobChat;
  AliceAndBob(alice, bob);
  OpenChat(alice, bob, chat, bobChat);
  ASSERT_TRUE(Host.RunUntil([&] { return State(bobChat) == 1; }, 10000));
  Session("BeginTyping", bobChat);
  ASSERT_TRUE(Host.RunUntil([&] { return Typing(chat, Bob) == true; }, 10000));
  auto shown = std::chrono::steady_clock::now();
  ASSERT_TRUE(Host.RunUntil([&] { return Typing(chat, Bob) == false; }, 8000));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
  EXPECT_GE(seconds, 4.5);
  EXPECT_LE(seconds, 7.0);
}

TEST_F(Chat, WithoutNotifyTypingNoNoticeGoesOrComesIn) {
  Start({}, "[Session]\nNotifyTyping=0\n");
  uintptr_t alice, bob, chat, bobChat;
  AliceAndBob(alice, bob);
  OpenChat(alice, bob, chat, bobChat);
  EXPECT_EQ(Session("BeginTyping", bobChat), 0);
  // A notice from elsewhere changes nothing.
  std::optional<testing_server::SwitchboardRecord> board = Server->Switchboard(Alice);
  ASSERT_TRUE(board);
  const std::string typing =
      "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: bob@example.com\r\n\r\n\r\n";
  std::string item = "MSG bob@example.com Bob " + std::to_string(typing.size()) + "\r\n" + typing;
  ASSERT_EQ(Server->Control("RAW " + std::to_string(board->Of(Alice)[0]->Connection) + " " +
                            testing_server::ControlWord(item))
                .rfind("OK", 0),
            0u);
  Say(bobChat, u"after the notice");
  ASSERT_TRUE(WaitMessage(chat, u"after the notice"));
  EXPECT_NE(Typing(chat, Bob), true);
}

TEST_F(Chat, AnIncomingChatTheHostWillNotShowIsDroppedAndTheNextOneShows) {
  Start();
  uintptr_t alice, bob;
  AliceAndBob(alice, bob);
  uintptr_t bobChat = Open(bob, Alice);
  ASSERT_NE(bobChat, 0u);
  Host.SetRefuseCreate(ObjectKind::Session, true);
  // Alice answers the invitation, the host refuses her window: her side leaves again.
  ASSERT_TRUE(Host.RunUntil(
      [&] {
        auto board = Server->Switchboard(Bob);
        return board && board->Of(Alice).size() == 1 && !board->Of(Alice)[0]->Open;
      },
      10000));
  ASSERT_TRUE(WaitCaption(bobChat, u"MSNP8(0)")) << "Bob did not see her leave";
  EXPECT_TRUE(SessionsOf(alice).empty());

  Host.SetRefuseCreate(ObjectKind::Session, false);
  Say(bobChat, u"are you there?");
  uintptr_t aliceChat = WaitSessions(alice, 1);
  ASSERT_NE(aliceChat, 0u);
  EXPECT_TRUE(WaitMessage(aliceChat, u"are you there?"));
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors()[0];
}

}  // namespace
}  // namespace kivhost
