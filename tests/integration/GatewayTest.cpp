// Accounts through the messenger's HTTP gateway: the real plug-in in the test host against the
// test server's gateway. Sign-in, lists, presence, chats both ways and a file (the file itself
// going directly), OUT at every close, the gateway's faults ending the account as the same faults
// on TCP do, and an office's web-only proxy that refuses the direct connection.
#include "FileTransferFixture.h"
#include "RecordDecoding.h"
#include "WebProxy.h"

namespace kivhost {
namespace {

// One request the server's gateway served.
struct GatewayRequest {
  std::string Action;  // open, poll, data
  std::string Session;
  std::string Body;
  std::string Via;  // the header a proxy adds
};

// A session of the server's gateway.
struct GatewaySession {
  std::string Id;
  std::string Server;  // NS, SB
  std::string Target;
};

class Gateway : public FileTransferFixture {
 protected:
  // Every connection of the plug-in through the test server's gateway, plus settings.
  void StartThroughGateway(const std::vector<std::string>& switches = {}, const std::string& settings = "") {
    Start(switches, "GatewayHost=@GATEWAY@\nGatewayMode=1\n" + settings);
  }

  std::vector<GatewayRequest> Requests() const {
    std::vector<GatewayRequest> requests;
    if (auto all = testing_server::ControlResult(Server->Control("GATEWAY")))
      for (const auto& r : (*all)["requests"].Items())
        requests.push_back({r["action"].String(), r["session"].String(), r["body"].String(), r["headers"]["via"].String()});
    return requests;
  }
  std::vector<GatewaySession> Sessions() const {
    std::vector<GatewaySession> sessions;
    if (auto all = testing_server::ControlResult(Server->Control("GATEWAY")))
      for (const auto& s : (*all)["sessions"].Items())
        sessions.push_back({s["id"].String(), s["server"].String(), s["target"].String()});
    return sessions;
  }
  // The bodies of the requests of one session, in order.
  std::vector<std::string> BodiesOf(const std::string& session) const {
    std::vector<std::string> bodies;
    for (const GatewayRequest& request : Requests())
      if (request.Session == session) bodies.push_back(request.Body);
    return bodies;
  }
  std::string Target(const std::string& port) const { return "127.0.0.1:" + port; }

  std::optional<ReceivedMessage> WaitMessage(uintptr_t chat, const std::u16string& text) {
    std::optional<ReceivedMessage> found;
    Host.RunUntil(
        [&] {
          for (const ReceivedMessage& message : Host.Messages())
            if (message.Session == chat && message.Text == text) found = message;
          return found.has_value();
        },
        15000);
    return found;
  }
  intptr_t Say(uintptr_t chat, const std::u16string& text) {
    HostRecord message = records::Message(text, FontRecord{u"ＭＳ ゴシック", 128, 10, 0, -1, 0});
    return Host.CallService("Protocol/MSNP8/Session/SendMessage", chat, message.Address());
  }

};

TEST_F(Gateway, AccountsSignInChatAndSendAFileThroughItAndEveryCloseSendsOut) {
  StartThroughGateway();
  uintptr_t alice = SignIn(Alice, "secret");
  uintptr_t bob = SignIn(Bob, "hunter2");
  // Lists and presence, as over TCP.
  EXPECT_EQ(Host.Objects().Groups(alice), (std::vector<int32_t>{0, 1, 3, 5}));
  ASSERT_TRUE(WaitStatus(alice, Bob, 1));
  ASSERT_TRUE(WaitStatus(bob, Alice, 1));
  // Dispatch, then the notification server it named, for each account: every one a gateway session.
  const std::string dispatch = Target(std::to_string(Server->ports().Dispatch));
  const std::string ns = Target(std::to_string(Server->ports().Notification));
  std::vector<std::string> targets;
  for (const GatewaySession& session : Sessions()) targets.push_back(session.Server + " " + session.Target);
  EXPECT_EQ(targets, (std::vector<std::string>{"NS " + dispatch, "NS " + ns, "NS " + dispatch, "NS " + ns}));

  uintptr_t aliceChat = OpenChat(alice);
  uintptr_t bobChat = WaitShownChat(bob);
  ASSERT_NE(bobChat, 0u);
  // Long enough to go as several messages, each whole through the gateway.
  std::u16string story;
  for (int i = 0; i < 200; ++i) story += u"ゲートウェイ越しの長い話、その" + FromUtf8(std::to_string(i)) + u"。";
  EXPECT_EQ(Say(aliceChat, story), 1);
  ASSERT_TRUE(Host.RunUntil(
      [&] {
        std::u16string joined;
        for (const ReceivedMessage& message : Host.Messages())
          if (message.Session == bobChat) joined += message.Text;
        return joined == story;
      },
      15000));
  const std::u16string answer = u"届きました、ありがとう 😀";
  EXPECT_EQ(Say(bobChat, answer), 2);
  ASSERT_TRUE(WaitMessage(aliceChat, answer));

  // The invitations go through the gateway's chat, the file directly.
  const std::string content = RandomBytes(300000, 5);
  std::size_t known = Host.FileSessions().size();
  uintptr_t sending = Offer(aliceChat, UserFile("through.bin", content));
  ASSERT_NE(sending, 0u);
  uintptr_t receiving = WaitNewFileSession(known + 1);
  ASSERT_NE(receiving, 0u);
  FileService("Accept", receiving);
  ASSERT_TRUE(WaitEnded(sending) && WaitEnded(receiving));
  EXPECT_EQ(Int(receiving, 1006), Completed);
  EXPECT_TRUE(ReadWholeFile(Folder.Downloads() / "through.bin") == content);
  std::size_t carried = 0;
  for (const GatewayRequest& request : Requests()) carried += request.Body.size();
  EXPECT_LT(carried, content.size() / 4) << "the file went through the gateway";

  // Closing the chat, then signing out: each session gets OUT in its last request.
  std::vector<GatewaySession> sessions = Sessions();
  ASSERT_EQ(sessions.size(), 6u);
  ASSERT_EQ(sessions[4].Server, "SB");
  const std::string aliceSwitchboard = sessions[4].Id, aliceNotification = sessions[1].Id;
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Session/Close", aliceChat), 1);
  EXPECT_TRUE(Host.RunUntil([&] { return BodiesOf(aliceSwitchboard).back() == "OUT\r\n"; }, 5000));
  EXPECT_NE(Host.CallService("Protocol/MSNP8/Connection/Disconnect", alice), 0);
  EXPECT_TRUE(Host.RunUntil([&] { return BodiesOf(aliceNotification).back() == "OUT\r\n"; }, 5000));
  // The server has let Alice go at once, without waiting for the session to time out.
  EXPECT_TRUE(WaitStatus(bob, Alice, 0));

  // One note per session opened and closed; no SessionID in the log.
  EXPECT_TRUE(Logged("-\tGateway session opened for " + ns + " at 127.0.0.1:" + std::to_string(Server->ports().Gateway) +
                     ", SessionID (hidden)"));
  // The chat's and the account's; the dispatch server's too, which it ends after its redirect.
  std::size_t closedWithOut = 0;
  for (const std::string& line : Host.LogLines())
    closedWithOut += line == "-\tGateway session closed: closed, OUT sent in a last request" ? 1 : 0;
  EXPECT_GE(closedWithOut, 2u);
  std::string log = AllLog();
  for (const GatewaySession& session : sessions) EXPECT_EQ(log.find(session.Id), std::string::npos) << session.Id;
}

struct GatewayFault {
  const char* Name;
  std::string Switch;  // the gateway_fault switch
  std::vector<std::u16string> Notices{};
};

void PrintTo(const GatewayFault& fault, std::ostream* out) { *out << fault.Name; }

const GatewayFault kGatewayFaults[] = {
    {"Answers400", "400"},
    {"ClosesMidAnswer", "close"},
    {"AnswersTooSlowly", "slow", {u"Socket Error #10060"}},
    {"EndsTheSession", "session-close"},
};

class GatewayFaults : public Gateway, public ::testing::WithParamInterface<GatewayFault> {};

// As the server dropping the connection on TCP (a time-out: as a connect that timed out).
TEST_P(GatewayFaults, EndTheAccountAsOnTcpWithNothingLeftWaitingAndTheNextSignInWorks) {
  const GatewayFault& fault = GetParam();
  StartThroughGateway({"--gateway-slow-seconds", "3"}, "GatewayTimeout=1000\n");
  uintptr_t alice = SignIn(Alice, "secret");
  Host.RunFor(200);
  ASSERT_TRUE(Host.Notices().empty());
  ASSERT_EQ(Server->Control("SET gateway_fault " + fault.Switch).substr(0, 2), "OK");
  ASSERT_TRUE(AccountFixture::WaitEnded(alice));
  EXPECT_EQ(ConnectionInts(alice, 2002), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(NoticeTexts(), fault.Notices);
  // A last OUT may follow an end on this side of the gateway; then nothing more.
  Host.RunFor(800);
  std::size_t requests = Requests().size();
  Host.RunFor(2200);  // longer than the time between two polls
  EXPECT_EQ(Requests().size(), requests) << "still asking the gateway";
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors()[0];

  EXPECT_NE(SignInAgain(alice, Alice, "secret"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, GatewayFaults, ::testing::ValuesIn(kGatewayFaults),
                         [](const ::testing::TestParamInfo<GatewayFault>& info) { return info.param.Name; });

TEST_F(Gateway, BehindAWebOnlyProxyTheDirectAttemptFailsAndTheGatewayCarriesTheAccountAndItsChat) {
  testing_server::WebProxy proxy;
  if (proxy.Port() == 0) GTEST_SKIP() << proxy.Error();
  // GatewayMode is left at its default: the gateway only after the direct attempt fails.
  Start({}, "ProxyType=1\nProxyHost=127.0.0.1\nProxyPort=" + std::to_string(proxy.Port()) + "\nGatewayHost=@GATEWAY@\n");
  Peer = std::make_unique<testing_server::TestPeer>(*Server);
  ASSERT_TRUE(Peer->Started());
  ASSERT_TRUE(Peer->SignIn(Bob, "hunter2"));
  uintptr_t alice = SignIn(Alice, "secret");
  // The proxy refuses CONNECT to the dispatch port with 403.
  EXPECT_TRUE(Logged("-\tDirect connection failed (Socket Error #1403), trying the gateway"));
  EXPECT_TRUE(NoticeTexts().empty());
  ASSERT_FALSE(Requests().empty());
  for (const GatewayRequest& request : Requests()) EXPECT_NE(request.Via, "") << "not through the proxy";

  uintptr_t chat = OpenChat(alice);
  EXPECT_EQ(Say(chat, u"プロキシの向こうから"), 1);
  int peerChat = 1;
  ASSERT_TRUE(Host.RunUntil([&] {
    auto seen = Peer->Chat(peerChat);
    return seen && !seen->Messages.empty() && seen->Messages.back().Text == "プロキシの向こうから";
  }, 15000));
  ASSERT_TRUE(Peer->Say(peerChat, "こちらにも届いています"));
  EXPECT_TRUE(WaitMessage(chat, u"こちらにも届いています"));
  bool switchboardThroughGateway = false;
  for (const GatewaySession& session : Sessions()) switchboardThroughGateway |= session.Server == "SB";
  EXPECT_TRUE(switchboardThroughGateway);
}

}  // namespace
}  // namespace kivhost
