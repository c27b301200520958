// The switchboard session against a scripted switchboard on loopback: login, invitations and
// messages held until they can go, membership, the framing of received messages, errors, and the
// values that must never reach a command line.
#include <gtest/gtest.h>

#include "LaterClientPayloads.h"
#include "SwitchboardPeer.h"
#include "config/Config.h"
#include "framing/Framing.h"
#include "switchboard/MessageFormat.h"

using namespace testing_support;

namespace {

// Digits and one dot, no blank and no line end, so the value can stand as a single field of a
// command line. ValuesThatCannotStandInACommandLineAreNotSent passes cookies that cannot.
const std::string kCookie = "1234567890.123456";
// The first line of an outgoing session. The login takes transaction id 0, so the first CAL or MSG
// after it carries id 1 in the tests below.
const std::string kLogin = "USR 0 alice@example.com " + kCookie + "\r\n";

// A test sends a server line through the peer, runs the loop until the state, the member count or
// the events show that it was handled, and then compares what the peer received. An ASSERT_ in a
// helper returns from that helper alone: after a failed LogIn or Join the test body still goes on,
// with the failure recorded.
class Session : public ::testing::Test {
 protected:
  // MsnConfig is global, and some tests turn OpenWhenConnected off. Without this reset the setting
  // would carry over into whichever test runs next in the same process.
  void TearDown() override { MsnConfig = TMsnConfig(); }

  // The session id decides the login: empty gives the USR line of an outgoing session, while
  // "11752013" makes the session answer an invitation with ANS and that id.
  void Connect(const std::string& sessionId = "") {
    session.ConnectSwitchboard("127.0.0.1", peer.Port(), "alice@example.com", kCookie, sessionId);
  }
  // An outgoing session, logged in; what the peer received is forgotten.
  void LogIn() {
    Connect();
    ASSERT_TRUE(peer.WaitFor(kLogin));
    peer.Send("USR 0 OK alice@example.com Alice%20A\r\n");
    ASSERT_TRUE(peer.RunUntil([&] { return session.State == TMsnSession::StateReady; }));
    // From here Received holds only what follows the login, so a test can compare it for equality,
    // down to an empty string, and not merely search it.
    peer.Forget();
  }
  // The count is taken before the line is sent and has to rise above it, so the line must name
  // somebody who adds a member. Waiting on the count instead of on events lets a test clear the
  // events at will.
  void Join(const std::string& line = "JOI bob@example.com Bob\r\n") {
    int members = session.Members.Count();
    peer.Send(line);
    ASSERT_TRUE(peer.RunUntil([&] { return session.Members.Count() > members; }));
  }
  // Counts from the last time the test cleared the events. More than count is accepted, as one
  // turn of the loop may handle several lines.
  bool WaitEvents(std::size_t count) {
    return peer.RunUntil([&] { return events.Events.size() >= count; });
  }
  bool Saw(const std::string& event) const {
    return std::find(events.Events.begin(), events.Events.end(), event) != events.Events.end();
  }

  // The order matters at the end: members are destroyed in reverse, so the recorder goes before
  // the session it refers to, and the session before the peer it talks to.
  SwitchboardPeer peer;
  TMsnSession session;
  SessionRecorder events{session};
};

// The MSG items the client sent, each whole, in order; rest gets what is not yet whole.
std::vector<std::string> SentMessages(const std::string& received, std::string& rest) {
  std::vector<std::string> items;
  // The whole of received is split anew on each call, so a caller may repeat this while bytes
  // still arrive; an item cut short stays in rest until a later call finds it complete.
  SplitLines(received, items, rest);
  return items;
}

// Drops the command line: "MSG 1 U 5\r\nhello" gives "hello". The item must contain a CR LF, which
// a whole MSG item does; later line ends belong to the payload and stay.
std::string Payload(const std::string& item) { return item.substr(item.find("\r\n") + 2); }

}  // namespace

TEST_F(Session, InvitesAndMessagesWaitForTheLoginAndAMemberThenGoInOrder) {
  session.Invite("bob@example.com");
  session.SendMsg(u"first");
  session.SendMsg(u"second");
  Connect();
  ASSERT_TRUE(peer.WaitFor(kLogin));
  // WaitFor returns as soon as it finds the login, so it cannot show that nothing else was sent.
  // The idle time lets a premature CAL or MSG arrive, and the comparison for equality then catches
  // it.
  peer.Idle();
  EXPECT_EQ(peer.Received, kLogin);
  EXPECT_NE(events.AllLog().find("C\tUSR 0 alice@example.com (hidden)\r\n"), std::string::npos);
  EXPECT_EQ(events.AllLog().find(kCookie), std::string::npos) << "the cookie reached the log";

  peer.Forget();
  peer.Send("USR 0 OK alice@example.com Alice%20A\r\n");
  ASSERT_TRUE(peer.WaitFor("CAL 1 bob@example.com\r\n"));
  peer.Idle();
  EXPECT_EQ(peer.Received, "CAL 1 bob@example.com\r\n") << "a message went out before anybody joined";

  peer.Forget();
  // One send carries the answer to the call and the join. The join releases both messages, and
  // "second" is the text to wait for because it is the last to go.
  peer.Send("CAL 1 RINGING 11752013\r\nJOI bob@example.com Bob%20B\r\n");
  ASSERT_TRUE(peer.WaitFor("second"));
  // The ids run on from the login's 0 and the call's 1. No line end separates "first" from the
  // next MSG: the length 5 alone says where the payload stops.
  EXPECT_EQ(peer.Received, "MSG 2 U 5\r\nfirstMSG 3 U 6\r\nsecond");
  EXPECT_TRUE(session.PendingMessages.empty());
  // The activation comes with the login, before the join, and only once. The name has its %20
  // decoded to a blank.
  EXPECT_EQ(events.Events, (std::vector<std::string>{"activate", "join bob@example.com Bob B", "members 1"}));
}

TEST_F(Session, WithoutOpenWhenConnectedTheInvitationWaitsForTheOwner) {
  MsnConfig.OpenWhenConnected = false;
  Connect();
  ASSERT_TRUE(peer.WaitFor(kLogin));
  session.Invite("bob@example.com");  // Authenticating: kept
  peer.Send("USR 0 OK alice@example.com Alice\r\n");
  ASSERT_TRUE(peer.RunUntil([&] { return session.State == TMsnSession::StateReady; }));
  peer.Forget();
  // With OpenWhenConnected off, being ready is not enough to send the call. The idle time would
  // let a CAL through if the login released it; it goes only when FlushInvites is called below.
  peer.Idle();
  EXPECT_EQ(peer.Received, "");
  EXPECT_FALSE(session.Active);
  session.FlushInvites();
  EXPECT_TRUE(peer.WaitFor("CAL 1 bob@example.com\r\n"));
}

TEST_F(Session, IdsRestartWithEveryConnectionAndAnEndKeepsWhatWaits) {
  LogIn();
  Join();
  session.SendMsg(u"hello");
  ASSERT_TRUE(peer.WaitFor("MSG 1 U 5\r\nhello"));
  // Carol is called but never joins on this connection, while bob is a member. That gives one
  // person of each kind when the peer hangs up.
  session.Invite("carol@example.com");
  ASSERT_TRUE(peer.WaitFor("CAL 2 carol@example.com\r\n"));

  peer.Hangup();
  ASSERT_TRUE(peer.RunUntil([&] { return session.State == TMsnSession::StateIdle; }));
  EXPECT_EQ(session.Members.Count(), 0);
  EXPECT_FALSE(session.Active);
  EXPECT_EQ(events.Events.back(), "deactivate");
  // Those still in the chat when it ended, or still being called into it, are invited again.
  EXPECT_EQ(session.PendingInvites, (std::vector<std::string>{"bob@example.com", "carol@example.com"}));
  session.SendMsg(u"later");  // Idle: waits

  // Without this, the CAL 2 line for carol from the first connection would still be in Received
  // and would satisfy the wait below at once.
  peer.Forget();
  Connect();
  ASSERT_TRUE(peer.WaitFor(kLogin));
  peer.Send("USR 0 OK alice@example.com Alice\r\n");
  ASSERT_TRUE(peer.WaitFor("CAL 2 carol@example.com\r\n"));
  // Bob's join alone releases the waiting message; carol's invitation is still open at that time.
  Join();
  ASSERT_TRUE(peer.WaitFor("later"));
  // The ids start again: USR 0, CAL 1, CAL 2, MSG 3. "hello" went out on the first connection and
  // is not repeated, whereas "later", written while idle, goes once.
  EXPECT_EQ(peer.Received, kLogin + "CAL 1 bob@example.com\r\nCAL 2 carol@example.com\r\nMSG 3 U 5\r\nlater");
}

TEST_F(Session, TheLastMemberLeavingKeepsTheSessionReadyAndTheNextMessageWaitsForAJoin) {
  LogIn();
  Join();
  events.Events.clear();
  // The first BYE names somebody who is not a member: it yields "members 1" and no leave event.
  // The second yields the leave, which still tells a count of 1, and then "members 0".
  peer.Send("BYE nobody@example.com\r\nBYE bob@example.com\r\n");
  ASSERT_TRUE(WaitEvents(3));
  EXPECT_EQ(events.Events, (std::vector<std::string>{"members 1", "leave bob@example.com of 1", "members 0"}));
  EXPECT_EQ(session.State, TMsnSession::StateReady);

  session.SendMsg(u"are you there?");
  // Being ready without members is not enough for a message. It has to stay queued through the
  // idle time and go out as id 1 once Join brings somebody in.
  peer.Idle();
  EXPECT_EQ(peer.Received, "");
  Join();
  EXPECT_TRUE(peer.WaitFor("MSG 1 U 14\r\nare you there?"));
}

TEST_F(Session, AnsweredInvitationLearnsTheRosterAndOnlyTextActivatesIt) {
  MsnConfig.OpenWhenConnected = false;
  Connect("11752013");
  ASSERT_TRUE(peer.WaitFor("ANS 0 alice@example.com " + kCookie + " 11752013\r\n"));
  EXPECT_NE(events.AllLog().find("C\tANS 0 alice@example.com (hidden) 11752013\r\n"), std::string::npos);

  // Today's servers add tokens after the ones that matter.
  peer.Send("IRO 0 1 2 bob@example.com Bob 1342177280\r\nIRO 0 2 2 carol@example.com Carol%20%E3%81%82\r\n"
            "ANS 0 OK\r\n");
  // The two IRO lines fill the member list before ANS 0 OK makes the session ready, so the list
  // can be checked as soon as the state changes.
  ASSERT_TRUE(peer.RunUntil([&] { return session.State == TMsnSession::StateReady; }));
  ASSERT_EQ(session.Members.Count(), 2);
  // The name came as Carol%20%E3%81%82: the escapes are undone first and the three bytes E3 81 82
  // then read as one UTF-8 character.
  EXPECT_EQ(session.Members.Items(1).Name, u"Carol あ");

  const std::string typing = TypingPayload("bob@example.com");
  events.Events.clear();
  // The typing notice must reach the owner as a message event and yet leave Active false, since
  // OpenWhenConnected is off and nobody has written anything.
  peer.Send("MSG bob@example.com Bob " + std::to_string(typing.size()) + "\r\n" + typing);
  ASSERT_TRUE(WaitEvents(1));
  EXPECT_EQ(events.Events[0].rfind("message bob@example.com Bob [MIME-Version: 1.0", 0), 0u);
  EXPECT_FALSE(session.Active) << "a typing notice opened the chat";

  const std::string text = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nhi";
  peer.Send("MSG bob@example.com Bob " + std::to_string(text.size()) + "\r\n" + text);
  // Three events counting the typing notice. The activation has to stand before the text that
  // caused it, so that the chat is open by the time the message is told.
  ASSERT_TRUE(WaitEvents(3));
  EXPECT_EQ(events.Events[1], "activate");
  EXPECT_EQ(events.Events[2],
            "message bob@example.com Bob [MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8] hi");
}

// What later clients send one another reaches the owner like any message, but opens no chat; a
// nudge does. Binary bodies leave the stream in step: all of it in one read, then byte by byte.
TEST_F(Session, PayloadsOfLaterClientsOpenNoChatButANudgeDoes) {
  MsnConfig.OpenWhenConnected = false;
  Connect("11752013");
  ASSERT_TRUE(peer.WaitFor("ANS 0 alice@example.com " + kCookie + " 11752013\r\n"));
  peer.Send("IRO 0 1 1 bob@example.com Bob 1342177280\r\nANS 0 OK\r\n");
  ASSERT_TRUE(peer.RunUntil([&] { return session.State == TMsnSession::StateReady; }));

  std::string silent, nudge;
  std::vector<std::string> expected;
  // The rows are parted by what they should do. Silent ones also leave their header block, the
  // part before the first blank line, in expected, because the binary bodies are not compared
  // here.
  for (const LaterClientPayload& row : LaterClientPayloads("alice@example.com")) {
    std::string item = "MSG bob@example.com Bob " + std::to_string(row.Payload.size()) + "\r\n" + row.Payload;
    (row.Nudge ? nudge : silent) += item;
    if (!row.Nudge) expected.push_back(row.Payload.substr(0, row.Payload.find("\r\n\r\n")));
  }
  const std::string text = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nhi";
  const std::string textItem = "MSG bob@example.com Bob " + std::to_string(text.size()) + "\r\n" + text;
  // Takes what stands between the first " [" and the first "] " of each message event from bob.
  // This relies on no header block holding "] " itself; other events, such as an activation, are
  // passed over.
  auto headers = [&] {
    std::vector<std::string> seen;
    for (const std::string& event : events.Events) {
      std::size_t open = event.find(" ["), close = event.find("] ");
      if (event.rfind("message bob@example.com Bob [", 0) == 0 && close != std::string::npos)
        seen.push_back(event.substr(open + 2, close - open - 2));
    }
    return seen;
  };
  // The seven bytes "MSG bob" follow the last silent payload, so the stream stops inside the next
  // command. If a payload were counted one byte too long or too short, that command would be
  // damaged and the text below would not come.
  const std::string all = silent + textItem.substr(0, 7);
  // The first round sends everything at once, the second in pieces of 61 bytes, whose ends fall
  // without regard to command lines and payloads. The events must be the same both times.
  for (std::size_t piece : {all.size(), std::size_t(61)}) {
    SCOPED_TRACE("in pieces of " + std::to_string(piece));
    events.Events.clear();
    for (std::size_t at = 0; at < all.size(); at += piece) {
      peer.Send(all.substr(at, piece));
      peer.Idle(5);
    }
    ASSERT_TRUE(peer.RunUntil([&] { return headers().size() == expected.size(); })) << headers().size();
    EXPECT_EQ(headers(), expected);
    EXPECT_FALSE(session.Active) << "a payload nobody typed opened the chat";
    // Completes the command begun above. Two events are added to the silent ones: the activation,
    // at index expected.size(), and the text itself.
    peer.Send(textItem.substr(7));
    ASSERT_TRUE(WaitEvents(expected.size() + 2));
    EXPECT_EQ(events.Events[expected.size()], "activate");
    EXPECT_EQ(events.Events.back(), "message bob@example.com Bob [" + text.substr(0, text.find("\r\n\r\n")) + "] hi");
    EXPECT_TRUE(session.ReceiveBuffer.empty());
    // Closes the chat again for the next round; while Active stayed true, the second text would
    // raise no activation to count.
    session.Active = false;
  }

  events.Events.clear();
  peer.Send(nudge);
  ASSERT_TRUE(WaitEvents(2));
  EXPECT_EQ(events.Events[0], "activate");
  EXPECT_EQ(events.Events[1].rfind("message bob@example.com Bob [MIME-Version: 1.0\r\nContent-Type: text/x-msnmsgr-datacast] ID: 1", 0), 0u);
}

TEST_F(Session, AMessageCutAcrossReadsIsHandledOnceWhole) {
  LogIn();
  session.SessionHandle = 0x1001;  // shown already: no activation to record
  // The payload holds line ends of its own; only the length says where it ends. A broken last
  // character costs that character only.
  const std::string payload = "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nline 1\r\nline 2 \xE3\x81";
  const std::string item = "MSG bob@example.com Bob%20B " + std::to_string(payload.size()) + "\r\n" + payload;
  const std::string expected =
      "message bob@example.com Bob B [MIME-Version: 1.0\r\nContent-Type: text/plain] line 1\r\nline 2 \xEF\xBF\xBD";
  // The command line is 32 bytes and the payload 64, so the item has 96. The cuts fall inside
  // "MSG", between the digits of the length, between CR and LF, right before the payload, in its
  // headers after 44 bytes, and before its last byte, inside the broken character.
  for (std::size_t cut : {std::size_t(3), std::size_t(29), std::size_t(31), std::size_t(32), item.size() - 20,
                          item.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    events.Events.clear();
    peer.Send(item.substr(0, cut));
    peer.Idle(30);
    EXPECT_TRUE(events.Events.empty());
    // The JOI follows the payload directly, with no line end between. It is read as a command only
    // if exactly the announced number of bytes was taken, and it accounts for two of the three
    // events: the join and the member count.
    peer.Send(item.substr(cut) + "JOI carol@example.com Carol\r\n");
    ASSERT_TRUE(WaitEvents(3));
    EXPECT_EQ(events.Events[0], expected);
    EXPECT_EQ(events.Events[1], "join carol@example.com Carol");
    EXPECT_TRUE(session.ReceiveBuffer.empty());
  }
  events.Events.clear();
  peer.SendByteByByte(item);
  ASSERT_TRUE(WaitEvents(1));
  EXPECT_EQ(events.Events, std::vector<std::string>{expected});
}

// The log of a chat, byte for byte: each command and payload as it went or came, converted from
// UTF-8 to the system code page (a sent text that is not UTF-8 logs as empty), credentials hidden.
TEST_F(Session, EveryLineIsLoggedAsItWentConvertedAndMasked) {
  LogIn();
  Join();
  const std::string header = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
  const std::string invitation =
      "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n\r\nInvitation-Command: ACCEPT\r\n"
      "AuthCookie: 8812\r\n\r\n";
  const std::string maskedInvitation =
      "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n\r\nInvitation-Command: ACCEPT\r\n"
      "AuthCookie: (hidden)\r\n\r\n";
  const std::string localName = "\x82\xa0@example.jp";  // あ in the system code page: not UTF-8
  session.SendMsg(platform::Utf8ToUtf16(header + "こんにちは"));
  session.SendMsg(platform::Utf8ToUtf16(header + "hi 안녕"));
  session.SendMsg(platform::Utf8ToUtf16(invitation));
  session.User.SetSignInName(localName);
  session.SendTyping();
  // The typing notice is the last thing sent, so once its name arrives the earlier messages have
  // gone too, and the received ones are logged after them.
  ASSERT_TRUE(peer.WaitFor(localName));
  const std::string text = header + "やあ";
  peer.Send("MSG bob@example.com Bob " + std::to_string(text.size()) + "\r\n" + text + "MSG bob@example.com Bob " +
            std::to_string(invitation.size()) + "\r\n" + invitation);
  // A sent message makes two log entries, its command line and its payload, while a received one
  // makes a single entry. With the connecting note, the login and the join that gives the 14
  // listed below.
  ASSERT_TRUE(peer.RunUntil([&] { return events.Log.size() == 14; }));

  const std::string typing = TypingPayload(localName);
  EXPECT_EQ(events.Log, (std::vector<std::string>{
                            "-\tConnecting => 127.0.0.1:" + std::to_string(peer.Port()),
                            "C\tUSR 0 alice@example.com (hidden)\r\n",
                            "S\tUSR 0 OK alice@example.com Alice%20A\r\n",
                            "S\tJOI bob@example.com Bob\r\n",
                            "C\tMSG 1 U " + std::to_string(header.size() + 15) + "\r\n",
                            "C\t" + header + "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd",
                            "C\tMSG 2 U " + std::to_string(header.size() + 9) + "\r\n",
                            "C\t" + header + "hi ??",
                            "C\tMSG 3 U " + std::to_string(invitation.size()) + "\r\n",
                            "C\t" + maskedInvitation,
                            "C\tMSG 4 U " + std::to_string(typing.size()) + "\r\n",
                            "C\t",
                            "S\tMSG bob@example.com Bob " + std::to_string(text.size()) + "\r\n" + header +
                                "\x82\xe2\x82\xa0",
                            "S\tMSG bob@example.com Bob " + std::to_string(invitation.size()) + "\r\n" +
                                maskedInvitation,
                        }));
}

TEST_F(Session, ErrorRepliesAndAMissingAddressAreReported) {
  // The empty address is refused inside the call, so the event is checked without running the
  // loop. The session stays idle, and the same object can log in below.
  session.ConnectSwitchboard("", peer.Port(), "alice@example.com", kCookie, "");
  EXPECT_EQ(events.Events, std::vector<std::string>{"error 1 1110"}) << "raised before ConnectSwitchboard returned";
  EXPECT_EQ(session.State, TMsnSession::StateIdle);

  events.Events.clear();
  LogIn();
  peer.Send("217 5\r\n");
  ASSERT_TRUE(WaitEvents(2));
  // The reply's code 217 is passed on after a 0, where the missing address gave a 1. A refusal
  // from the server does not end the session.
  EXPECT_EQ(events.Events, (std::vector<std::string>{"activate", "error 0 217"}));
  EXPECT_EQ(session.State, TMsnSession::StateReady);
}

TEST_F(Session, TheTypingNoticeCountsTheBytesItSends) {
  session.SendTyping();  // Idle: nothing
  LogIn();
  const std::string name18 = "alice1@example.com";
  session.User.SetSignInName(name18);
  session.SendTyping();  // no members needed
  ASSERT_TRUE(peer.WaitFor("\r\n\r\n\r\n"));
  // The notice asked for while idle was dropped, not queued: only one is here, with id 1. Its
  // length is 67 bytes up to the name, 18 for the name and 6 for the three line ends, 91 in all.
  EXPECT_EQ(peer.Received, "MSG 1 U 91\r\n" + TypingPayload(name18));
  EXPECT_EQ(TypingPayload(name18),
            "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: alice1@example.com\r\n\r\n\r\n");

  // A name in the system code page travels as its bytes, and the length counts them.
  const std::string local = platform::Utf16ToAnsi(u"ありす@example.jp");
  session.User.SetSignInName(local);
  peer.Forget();
  session.SendTyping();
  ASSERT_TRUE(peer.WaitFor("\r\n\r\n\r\n"));
  // With two bytes for each kana the name has 6 + 11 = 17 bytes, so the length is 67 + 17 + 6 =
  // 90. Counted as UTF-8 it would be three more and the server would lose its place in the stream.
  EXPECT_EQ(peer.Received, "MSG 2 U " + std::to_string(67 + local.size() + 6) + "\r\n" + TypingPayload(local));
}

TEST_F(Session, TextTooLongForOneMessageGoesOutWholeInSeveral) {
  LogIn();
  Join();
  std::u16string text;
  for (int i = 0; i < 700; ++i) text += u"日本語";  // 6300 bytes, no blank to cut at
  TKivFontInfo font{0, u"MS Gothic", 128, 10, 0, -1, 0};
  const std::string header = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n" +
                             EncodeFontHeaders(font) + "\r\n\r\n";
  session.SendMsg(BuildMessagePayload(text, font));

  std::vector<std::string> sent;
  // Adds up the bodies without their headers and refreshes sent on the way. The sum reaches 6300
  // only if the pieces repeat the full header, as the header's size is taken off each one.
  auto bodyBytes = [&] {
    std::string rest;
    sent = SentMessages(peer.Received, rest);
    std::size_t total = 0;
    for (const std::string& item : sent) total += Payload(item).size() - header.size();
    return total;
  };
  ASSERT_TRUE(peer.RunUntil([&] { return bodyBytes() == 6300; }));
  ASSERT_GE(sent.size(), 5u);
  std::u16string joined;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    std::string payload = Payload(sent[i]);
    // Every piece is a message of its own, with the next id and the length of its own payload,
    // starting at 1 after the login.
    EXPECT_EQ(sent[i].substr(0, sent[i].find("\r\n")),
              "MSG " + std::to_string(i + 1) + " U " + std::to_string(payload.size()));
    EXPECT_LE(payload.size(), TMsnSession::MaxPayloadBytes);
    ASSERT_EQ(payload.rfind(header, 0), 0u);
    std::u16string body = platform::Utf8ToUtf16(payload.substr(header.size()));
    // Each of these characters has three bytes, so a cut at an arbitrary byte would often fall
    // inside one. Converting the pieces one by one shows it, which joining the raw bytes first
    // would hide.
    EXPECT_FALSE(body.empty()) << "piece " << i << " is cut inside a character";
    joined += body;
  }
  EXPECT_EQ(joined, text);
}

TEST_F(Session, WaitingMessagesKeepCharactersTheCodePageLacks) {
  session.SendMsg(u"안녕 😀");
  LogIn();
  Join();
  ASSERT_TRUE(peer.WaitFor("\xF0\x9F\x98\x80"));
  // Two Hangul characters of three bytes, a blank and an emoji of four make 11. The text waited
  // from before the login, and a detour through the code page would have turned these characters
  // into question marks.
  EXPECT_EQ(peer.Received, "MSG 1 U 11\r\n\xEC\x95\x88\xEB\x85\x95 \xF0\x9F\x98\x80");
}

TEST_F(Session, AnItemBeyondTheReceiveBoundEndsTheConnection) {
  struct Case {
    const char* What;
    std::string Bytes;
  };
  const std::size_t bound = TItemReceiver::ReceiveBufferLimit;
  const Case cases[] = {
      {"a line that never ends", std::string(bound + 100, 'x')},
      {"a payload announced beyond the bound", "MSG bob@example.com Bob " + std::to_string(bound + 1) + "\r\nabc"},
      // Read in 32 bits it would be a 4-byte payload, and the JOI a command.
      {"a length beyond 32 bits", "MSG bob@example.com Bob 4294967300\r\nabcdJOI eve@example.com Eve\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    LogIn();
    // The limit note of the case before would otherwise satisfy the search below.
    events.Log.clear();
    peer.Send(c.Bytes);
    ASSERT_TRUE(peer.WaitClosed());
    EXPECT_EQ(session.State, TMsnSession::StateIdle);
    EXPECT_NE(events.AllLog().find(TItemReceiver::LimitNote()), std::string::npos);
    EXPECT_TRUE(session.ReceiveBuffer.empty());
    // This also shows that the JOI in the third case was not obeyed: 4294967300 is 2^32 + 4, so a
    // length cut to 32 bits would take "abcd" as the payload and let eve in.
    EXPECT_EQ(session.Members.Count(), 0);
    peer.Forget();
  }
}

TEST_F(Session, ValuesThatCannotStandInACommandLineAreNotSent) {
  struct Case {
    const char* What;
    std::string Cookie, SessionId;
  };
  // A blank would split the cookie into two fields, an empty one would leave a field out, and a
  // line end in the session id would start a second command, OUT. The session closes the
  // connection without sending even part of a line.
  for (const Case& c : {Case{"cookie with a space", "12 34", ""}, Case{"empty cookie", "", ""},
                        Case{"session id with a line end", kCookie, "1\r\nOUT"}}) {
    SCOPED_TRACE(c.What);
    peer.Forget();
    session.ConnectSwitchboard("127.0.0.1", peer.Port(), "alice@example.com", c.Cookie, c.SessionId);
    ASSERT_TRUE(peer.WaitClosed());
    EXPECT_EQ(peer.Received, "");
    EXPECT_EQ(session.State, TMsnSession::StateIdle);
    EXPECT_NE(events.AllLog().find("-\tNot sent: the "), std::string::npos);
  }
  LogIn();
  // Unusable addresses are dropped at once. If they were kept in PendingInvites instead, they
  // would be tried again on a later connection.
  session.Invite("bob@example.com\r\nOUT");
  session.Invite("");
  peer.Idle();
  EXPECT_EQ(peer.Received, "");
  EXPECT_TRUE(session.PendingInvites.empty());
}

TEST(SessionList, FindsTheSessionOfTheSameContactAndAccountAndTheAnswerOfItsConnection) {
  TMsnSessionList list;
  // Adds a session with the given members and invitations, all under one account. The references
  // returned are used after further Add calls and after a Delete of another session, so the list
  // must not move its sessions.
  auto make = [&](std::vector<std::string> members, std::vector<std::string> invites) -> TMsnSession& {
    TMsnSession& s = list.Add();
    for (const std::string& m : members) s.Members.Add(m);
    s.PendingInvites = std::move(invites);
    s.User.SetSignInName("alice@example.com");
    return s;
  };
  TMsnSession& two = make({"bob@example.com", "carol@example.com"}, {});
  TMsnSession& waiting = make({}, {"bob@example.com"});
  TMsnSession& waitingTwo = make({}, {"bob@example.com", "carol@example.com"});
  TMsnSession& bob = make({"bob@example.com"}, {});
  TMsnSession& carol = make({"carol@example.com"}, {});
  TMsnSession& bobAgain = make({"bob@example.com"}, {});
  (void)waitingTwo;

  // The session asked about must have exactly one member, and the search is for another session
  // with just that contact, joined or waiting. Indexes follow creation: two 0, waiting 1,
  // waitingTwo 2, bob 3, carol 4, bobAgain 5.
  EXPECT_EQ(list.IndexOfSameContact(two), -1);        // two members
  EXPECT_EQ(list.IndexOfSameContact(waiting), -1);    // no member
  EXPECT_EQ(list.IndexOfSameContact(bob), 1);         // the first: one waiting to invite bob
  EXPECT_EQ(list.IndexOfSameContact(bobAgain), 1);
  EXPECT_EQ(list.IndexOfSameContact(carol), -1);
  // Removes waiting, whose reference must not be used from here on. Bob moves from index 3 to 2
  // and becomes the first match; waitingTwo does not count, as it waits for two people.
  list.Delete(1);
  EXPECT_EQ(list.IndexOfSameContact(bobAgain), list.IndexOf(bob));
  bob.User.SetSignInName("dave@example.com");  // a chat of another account
  // Bob's session no longer matches because of its account, and bobAgain is not returned as a
  // match for itself.
  EXPECT_EQ(list.IndexOfSameContact(bobAgain), -1);
  bob.User.SetSignInName("alice@example.com");
  bob.Members.Items(0).SetSignInName("Bob@example.com");  // exact comparison
  EXPECT_EQ(list.IndexOfSameContact(bobAgain), -1);

  // Transaction ids belong to one connection.
  carol.SwitchboardTrId = 7;
  carol.SwitchboardConnection = 0x1001;
  bobAgain.SwitchboardTrId = 7;
  bobAgain.SwitchboardConnection = 0x1002;
  // Both sessions hold id 7, so the id alone would find carol first; the connection decides
  // between them.
  EXPECT_EQ(list.IndexOfTrId(7, 0x1002), list.IndexOf(bobAgain));
  EXPECT_EQ(list.IndexOfTrId(7, 0x1001), list.IndexOf(carol));
  EXPECT_EQ(list.IndexOfTrId(8, 0x1001), -1);
  bob.SessionHandle = 0x2002;
  EXPECT_EQ(list.IndexOfHandle(0x2002), list.IndexOf(bob));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}
