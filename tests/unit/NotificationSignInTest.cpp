// Sign-in steps, the redirect, the socket's ends and errors, the receive bound and the refusal
// to send values that would break a command line, against scripted peers on loopback.
#include <gtest/gtest.h>

#include "SignedInFixture.h"

namespace {

// A client and the peer that plays its first server. The peer is declared first and so is
// destroyed last, after the connection that talks to it.
struct TSignInRun {
  TScriptedPeer Peer;
  TMsnConnection Connection;
  TEventRecorder Recorder{Connection};

  // Connects straight to the scripted peer. The status is busy, so a completed sign-in sends CHG
  // with BSY and reports 0>2.
  void Start(const std::string& name = "alice@example.com") {
    Connection.ServerHost = "127.0.0.1";
    Connection.ServerPort = Peer.Port();
    Connection.SignIn(name, "secret", StatusBusy, u"");
  }
};

// Drops the events that begin with the prefix and keeps the others in order, for tests where the
// number of such events does not matter.
std::vector<std::string> Without(const std::vector<std::string>& events, std::string_view prefix) {
  std::vector<std::string> kept;
  for (const auto& e : events)
    if (e.rfind(prefix, 0) != 0) kept.push_back(e);
  return kept;
}

}  // namespace

// Plays both servers by hand. Checks directly after a Send rely on the client having handled those
// bytes by the time Send returns.
TEST(NotificationSignIn, RedirectRestartsTheIdsOnTheNotificationServer) {
  TSignInRun run;
  TScriptedPeer ns;
  run.Start();
  ASSERT_TRUE(run.Peer.WaitFor("VER 0 MSNP8 CVR0\r\n"));
  run.Peer.Send("VER 0 MSNP8\r\n");  // no CVR0: still fine
  ASSERT_TRUE(run.Peer.WaitFor("CVR 1 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS alice@example.com\r\n"));
  run.Peer.Send("CVR 1 1.0.0000 1.0.0000 1.0.0000 http://x http://y\r\n");
  ASSERT_TRUE(run.Peer.WaitFor("USR 2 TWN I alice@example.com\r\n"));
  // The port of the second peer is chosen at run time, so it is written into the redirect. The
  // client must take its new address from here.
  run.Peer.Send("XFR 2 NS 127.0.0.1:" + std::to_string(ns.Port()) + " 0 127.0.0.1:1863\r\n");
  EXPECT_EQ(run.Recorder.Events, std::vector<std::string>{"disconnected 2"});
  ASSERT_TRUE(ns.WaitFor("VER 0 MSNP8 CVR0\r\n"));
  ns.Send("VER 0 MSNP8 CVR0\r\n");
  ASSERT_TRUE(ns.WaitFor("CVR 1 "));
  ns.Send("CVR 1 x\r\n");
  ASSERT_TRUE(ns.WaitFor("USR 2 TWN I alice@example.com\r\n"));
  // Answering OK at once skips the Passport step. The client has used ids 0 to 2, so SYN gets 3
  // and CHG gets 4, one less than in a sign-in with a ticket.
  ns.Send("USR 3 OK alice@example.com Alice%20A 1 0\r\n");
  ASSERT_TRUE(ns.WaitFor("CHG 4 BSY\r\n"));
  EXPECT_NE(ns.Received.find("SYN 3 0\r\nCHG 4 BSY\r\n"), std::string::npos) << ns.Received;
  EXPECT_EQ(run.Connection.State, TMsnConnection::StateSignedIn);
  EXPECT_EQ(run.Connection.User.Name, u"Alice A");
  EXPECT_EQ(run.Connection.User.Status, StatusOffline);  // until the CHG answer
  ns.Send("CHG 4 BSY\r\n");
  EXPECT_EQ(run.Recorder.Events,
            (std::vector<std::string>{"disconnected 2", "signed in", "status alice@example.com 0>2"}));
  // Lines marked "-" are the client's own notes on the connection, beside "C" for sent and "S" for
  // received.
  std::string log = run.Recorder.AllLog();
  EXPECT_NE(log.find("-\tConnecting => 127.0.0.1:" + std::to_string(run.Peer.Port())), std::string::npos) << log;
  EXPECT_NE(log.find("-\tConnecting => 127.0.0.1:" + std::to_string(ns.Port())), std::string::npos) << log;
  EXPECT_NE(log.find("C\tVER 0 MSNP8 CVR0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("S\tCHG 4 BSY\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("-\tDisconnect\n"), std::string::npos) << log;
}

TEST(NotificationSignIn, ADisplayNameGivenToSignInIsSentBeforeTheStatus) {
  TSignInRun run;
  run.Connection.ServerHost = "127.0.0.1";
  run.Connection.ServerPort = run.Peer.Port();
  // The name holds a space and a percent sign, which must travel as %20 and %25: "A l%ce" becomes
  // "A%20l%25ce".
  run.Connection.SignIn("alice@example.com", "secret", StatusOnline, u"A l%ce");
  ASSERT_TRUE(run.Peer.WaitFor("VER 0"));
  // Three answers in one piece: the client must work through all the lines of a read, not just the
  // first. REA then takes id 4 and moves CHG to 5.
  run.Peer.Send("VER 0 MSNP8 CVR0\r\nCVR 1 x\r\nUSR 3 OK alice@example.com Alice 1 0\r\n");
  ASSERT_TRUE(run.Peer.WaitFor("CHG 5 NLN\r\n"));
  EXPECT_NE(run.Peer.Received.find("SYN 3 0\r\nREA 4 alice@example.com A%20l%25ce\r\nCHG 5 NLN\r\n"), std::string::npos)
      << run.Peer.Received;
}

// The peer answers the first command with a whole script at once, and the resulting events are
// compared in full.
TEST(NotificationSignIn, FailedStepsEndWithReasonThree) {
  struct Case {
    const char* What;
    std::string Reply;
    std::vector<std::string> Events;
  } cases[] = {
      {"id 3 without OK", "VER 0 MSNP8 CVR0\r\nCVR 1 x\r\nUSR 3 TWN S x\r\n", {"disconnected 3"}},
      {"911 then the server hangs up", "VER 0 MSNP8 CVR0\r\nCVR 1 x\r\n911 2\r\n", {"error 0 911", "disconnected 3"}},
      {"a redirect without a colon: no host", "XFR 2 NS somewhere 0 x\r\n",
       {"disconnected 2", "error 1 1110", "disconnected 3"}},
  };
  for (const auto& c : cases) {
    TSignInRun run;
    run.Start();
    ASSERT_TRUE(run.Peer.WaitFor("VER 0"));
    run.Peer.Send(c.Reply);
    // Some replies end the sign-in by themselves. Hanging up is for a client that is still
    // connected at this point.
    if (run.Connection.State != TMsnConnection::StateDisconnected) run.Peer.Hangup();
    EXPECT_EQ(run.Recorder.Events, c.Events) << c.What;
    EXPECT_EQ(run.Connection.State, TMsnConnection::StateDisconnected) << c.What;
  }
}

TEST(NotificationSignIn, APassportRequestFailingOnTheWayIsLoggedWithItsReason) {
  TSignInRun run;
  std::uint16_t closedPort;
  {
    // The peer lives just long enough to obtain a free port. Once it is gone nothing listens
    // there, and a connection is refused.
    TScriptedPeer gone;
    closedPort = gone.Port();
  }
  const std::string nexus = "localhost:" + std::to_string(closedPort);
  MsnConfig.NexusHost = nexus;
  run.Start();
  ASSERT_TRUE(run.Peer.WaitFor("VER 0"));
  // The TWN S answer starts the Passport step, which asks the nexus at the closed port.
  run.Peer.Send("VER 0 MSNP8 CVR0\r\nCVR 1 x\r\nUSR 2 TWN S lc=1033,id=507\r\n");
  // The request has already failed when Send returns, so the global configuration can be restored
  // before the checks.
  MsnConfig = TMsnConfig();
  EXPECT_EQ(run.Recorder.Events, std::vector<std::string>{"disconnected 3"});
  std::string log = run.Recorder.AllLog();
  // Passport failures are logged with an empty mark, so the tab directly follows the line break.
  // Error 7 is libcurl's code for a failed connection.
  std::string line = "\n\tPassport nexus request failed: https://" + nexus + "/rdr/pprdr.asp: libcurl error 7: ";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

TEST(NotificationSignIn, ARefusedConnectionIsReportedOnce) {
  TMsnConnection connection;
  TEventRecorder recorder(connection);
  std::uint16_t closedPort;
  {
    TScriptedPeer gone;
    closedPort = gone.Port();
  }
  connection.ServerHost = "127.0.0.1";
  connection.ServerPort = closedPort;
  connection.SignIn("alice@example.com", "secret", StatusOnline, u"");
  // Waits for the first event, then Settle gives a wrongly repeated report time to show up before
  // the exact comparison.
  ASSERT_TRUE(RunLoopUntil([&] { return !recorder.Events.empty(); }));
  Settle();
  // 10061 is the Winsock number for a refused connection. The error comes first and the end of the
  // sign-in after it.
  EXPECT_EQ(recorder.Events, (std::vector<std::string>{"error 1 10061", "disconnected 3"}));
  EXPECT_NE(recorder.AllLog().find("-\tSocket Error #10061\n"), std::string::npos);
  // The object is reusable: a later sign-in starts again from VER with the id 0.
  TScriptedPeer peer;
  connection.ServerPort = peer.Port();
  connection.SignIn("alice@example.com", "secret", StatusOnline, u"");
  EXPECT_TRUE(peer.WaitFor("VER 0 MSNP8 CVR0\r\n"));
}

TEST(NotificationSignIn, AProxyHandshakeThatStallsEndsTheSignIn) {
  TSignInRun run;
  run.Connection.ClientSocket->Proxy = {TProxyClientSocket::ProxyHttp, "127.0.0.1", run.Peer.Port(), 100};
  run.Start();
  ASSERT_TRUE(run.Peer.WaitFor("\r\n\r\n"));
  run.Peer.Send("HTTP/1.0 200 Connection established\r\n");  // and never the empty line
  ASSERT_TRUE(RunLoopUntil([&] { return run.Connection.State == TMsnConnection::StateDisconnected; }));
  Settle();
  EXPECT_EQ(run.Recorder.Events, (std::vector<std::string>{"error 1 10060", "disconnected 3"}));
  EXPECT_NE(run.Recorder.AllLog().find("-\tSocket Error #10060\n"), std::string::npos);
}

using NotificationSafety = SignedInConnection;

// A CR LF inside an address would start a second command, and a space or tab would shift the
// parameters. Such calls return 0, write nothing and use up no id.
TEST_F(NotificationSafety, ValuesThatWouldBreakACommandLineSendNothing) {
  TMsnConnection& c = S->Connection;
  const std::int32_t before = c.TrId;
  EXPECT_EQ(c.AddToList(TMsnListType::FL, "bob@example.com\r\nOUT", -1), 0);
  EXPECT_EQ(c.AddToList(TMsnListType::AL, "bob@example.com 1", -1), 0);
  // 7 is not one of the lists, so there is no list name to put into the command.
  EXPECT_EQ(c.AddToList(static_cast<TMsnListType>(7), "bob@example.com", -1), 0);
  EXPECT_EQ(c.RemoveFromList(TMsnListType::BL, "bob\t@example.com", -1), 0);
  EXPECT_EQ(c.ChangeName("bob@example.com\n", u"Bob"), 0);
  EXPECT_EQ(c.RequestUrl("INBOX\r\nOUT"), 0);
  EXPECT_EQ(c.RequestUrl(""), 0);
  Settle();
  EXPECT_EQ(S->Peer.Received, "");
  EXPECT_EQ(c.TrId, before);
  EXPECT_NE(S->Recorder.AllLog().find("-\tNot sent: the sign-in name is empty or holds a space or control byte"),
            std::string::npos);
  // Names travel escaped, so they are safe whatever they hold.
  EXPECT_EQ(c.CreateGroup(u"a b\r\nOUT"), before + 1);
  EXPECT_EQ(c.ChangeName("alice@example.com", u"x\r\ny"), before + 2);
  EXPECT_TRUE(S->Peer.WaitFor("REA 6 alice@example.com x%0D%0Ay\r\n"));
  EXPECT_EQ(S->Peer.Received, "ADG 5 a%20b%0D%0AOUT 0\r\nREA 6 alice@example.com x%0D%0Ay\r\n");
}

TEST(NotificationSafetyAtSignIn, ASignInNameThatWouldBreakALineSignsNothingIn) {
  TSignInRun run;
  run.Start("alice@example.com\r\nOUT");
  Settle();
  // The refusal is reported as an ordinary failed sign-in, so a caller waiting for the end still
  // gets it, although the peer received nothing.
  EXPECT_EQ(run.Recorder.Events, std::vector<std::string>{"disconnected 3"});
  EXPECT_EQ(run.Peer.Received, "");
  EXPECT_EQ(run.Connection.State, TMsnConnection::StateDisconnected);
}

// The receive bound covers a line without an end as well as an announced length. An announcement
// that is too large must close the connection without waiting for the payload.
TEST_F(NotificationSafety, AnItemBeyondTheBoundClosesTheConnection) {
  struct Case {
    const char* What;
    // 4294967300 is 2 to the power of 32 plus 4. Cut to 32 bits it would be 4, "abcd" would pass
    // as the payload, and the OUT OTH after it would run as a command.
    std::string Head;
    bool AtOnce;  // closed on the head alone, before any further byte
  } cases[] = {
      {"a line that never ends", "CHG 4 ", false},
      {"an MSG announced beyond the bound", "MSG Hotmail Hotmail 5000000\r\n", true},
      {"an MSG announced beyond 32 bits", "MSG Hotmail Hotmail 4294967300\r\nabcdOUT OTH\r\n", true},
  };
  for (const auto& c : cases) {
    // A fresh signed-in connection, because the case before has closed its own.
    Start();
    S->Peer.Send(c.Head);
    EXPECT_EQ(S->Connection.State == TMsnConnection::StateDisconnected, c.AtOnce) << c.What;
    const std::string block(64 * 1024, 'x');
    // A block is 65536 bytes, so 16 of them equal the bound of 1048576 and the 17th goes beyond
    // it. The loop stops as soon as the state becomes 0.
    for (std::size_t sent = 0; sent <= TMsnConnection::ReceiveBufferLimit && S->Connection.State != 0; sent += block.size())
      S->Peer.Send(block);
    EXPECT_EQ(S->Connection.State, TMsnConnection::StateDisconnected) << c.What;
    // Reason 3 with no other event shows that the bound closed the connection and that nothing in
    // the data was taken for a command.
    EXPECT_EQ(Without(S->Recorder.Events, "message"), std::vector<std::string>{"disconnected 3"}) << c.What;
    EXPECT_NE(S->Recorder.AllLog().find("-\tClosing: more than 1048576 bytes without a complete item"), std::string::npos)
        << c.What;
  }
}

// Calls the edits in a row without answering them, then compares the exact bytes sent. The ids
// start at 5 and rise by one with each command that carries one.
TEST_F(NotificationSafety, ListEditsAndThePrivacyPseudoMember) {
  LoadList();
  TMsnConnection& c = S->Connection;
  EXPECT_EQ(c.AddToList(TMsnListType::FL, "dan@example.com", 1), 5);
  // Bob is already known from the loaded list, so his stored name goes into the ADD. Dan above is
  // unknown and goes out with his address in its place.
  EXPECT_EQ(c.AddToList(TMsnListType::AL, "bob@example.com", -1), 6);
  EXPECT_EQ(c.RemoveFromList(TMsnListType::FL, "bob@example.com", 1), 7);
  EXPECT_EQ(c.RemoveFromList(TMsnListType::BL, "carol@example.com", -1), 8);
  EXPECT_EQ(c.DeleteGroup(1), 9);
  EXPECT_EQ(c.RenameGroup(1, u"Old friends"), 10);
  // Privacy is AL: the pseudo-member already in AL sends nothing; into BL switches to BL.
  EXPECT_EQ(c.AddToList(TMsnListType::AL, "all_user_not_in_the_list", -1), 1);
  EXPECT_EQ(c.RemoveFromList(TMsnListType::BL, "all_user_not_in_the_list", -1), 1);
  // For the pseudo-member the result is 1, not an id. The BLP this sends still takes id 11, which
  // is why the switchboard request gets 12.
  EXPECT_EQ(c.AddToList(TMsnListType::BL, "all_user_not_in_the_list", -1), 1);
  EXPECT_EQ(c.RequestSwitchboard(), 12);
  EXPECT_EQ(c.RequestUrl("INBOX"), 13);
  c.Ping();
  // PNG is the last command sent, so the earlier lines have arrived once it is there. It carries
  // no id.
  ASSERT_TRUE(S->Peer.WaitFor("PNG\r\n"));
  EXPECT_EQ(S->Peer.Received,
            "ADD 5 FL dan@example.com dan@example.com 1\r\nADD 6 AL bob@example.com Bob\r\n"
            "REM 7 FL bob@example.com 1\r\nREM 8 BL carol@example.com\r\nRMG 9 1\r\nREG 10 1 Old%20friends 0\r\n"
            "BLP 11 BL\r\nXFR 12 SB\r\nURL 13 INBOX\r\nPNG\r\n");
  EXPECT_EQ(c.PrivacyMode, 0);  // the model moves only with the answer
  EXPECT_TRUE(c.AllowList.Contains("all_user_not_in_the_list"));
}
