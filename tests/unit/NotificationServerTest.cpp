// The notification client end to end against the independent Python test server: dispatch,
// redirect, Passport over HTTPS with the test CA, the lists, edits, presence of another account,
// challenges, mail, OUT OTH, failures, and the switches that mimic today's revival servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "TestServer.h"
#include "ScriptedPeer.h"
#include "config/Config.h"

namespace {

using namespace std::chrono_literals;

// Two accounts on each other's lists (alice in groups 0 and Friends), carol on alice's block list.
std::string ExampleAccounts() {
  // The two accounts are set up to need each other. Bob holds alice in his FL, which is why
  // alice's test expects him in her RL although her own entry names just FL and AL. Carol's "100%"
  // puts a percent sign into a name, and the mail numbers 3 and 2 come back as "count 3/2".
  return R"({"accounts": [
    {"email": "alice@example.com", "password": "secret", "name": "Alice Example", "list_version": 12,
     "blp": "AL", "gtc": "A",
     "groups": [{"id": 0, "name": "Other Contacts"}, {"id": 1, "name": "Friends"}],
     "contacts": [
       {"email": "bob@example.com", "name": "Bob", "lists": ["FL", "AL"], "groups": [1]},
       {"email": "carol@example.com", "name": "Carol 100%", "lists": ["BL"]}],
     "mail": {"initial": true, "inbox_unread": 3, "folders_unread": 2},
     "profile": {"MSPAuth": "2AAAAAAAsecretMSPAuth", "sid": "507", "kv": "2"}},
    {"email": "bob@example.com", "password": "hunter2", "name": "Bob", "list_version": 5,
     "groups": [{"id": 0, "name": "Other Contacts"}],
     "contacts": [{"email": "alice@example.com", "name": "Alice Example", "lists": ["FL", "AL"], "groups": [0]}],
     "mail": {"initial": false}}
  ]})";
}


// One client with a record of what it reports. Connection stands before Recorder because members
// are built in that order and Recorder's initializer takes the connection.
struct TClient {
  TMsnConnection Connection;
  TEventRecorder Recorder{Connection};

  // Signing in starts at the dispatch port, so a run normally passes through the redirect before
  // it reaches the notification server.
  void SignIn(const testing_server::TestServer& server, const std::string& email, const std::string& password,
              TMsnStatus status = StatusOnline) {
    Connection.ServerHost = "127.0.0.1";
    Connection.ServerPort = server.ports().Dispatch;
    Connection.SignIn(email, password, status, u"");
  }
  // Matches a whole event string, anywhere in the history so far.
  bool Has(const std::string& event) const {
    return std::find(Recorder.Events.begin(), Recorder.Events.end(), event) != Recorder.Events.end();
  }
  // Succeeds at once if the event is already in the history. To wait for a second occurrence,
  // clear Recorder.Events first, as the reconnect test does with "synchronized".
  bool WaitFor(const std::string& event, std::chrono::milliseconds limit = 10s) {
    return RunLoopUntil([&] { return Has(event); }, limit);
  }
  // Searches for a piece of text in the whole log, so a check can name part of a line or include
  // the direction mark and the line end.
  bool LogHas(const std::string& text) const { return Recorder.AllLog().find(text) != std::string::npos; }
  bool WaitForLog(const std::string& text) {
    return RunLoopUntil([&] { return LogHas(text); }, 10s);
  }
};

// Owns the server process and the clients of one test. Serve must run before a client signs in,
// because it sets the ports, the CA file and the nexus host that the sign-in uses.
class AgainstTestServer : public ::testing::Test {
 protected:
  void Serve(const std::vector<std::string>& flags = {}, const std::string& accounts = ExampleAccounts()) {
    Server = std::make_unique<testing_server::TestServer>(accounts, flags);
    ASSERT_TRUE(Server->Started());
    // The client's HTTPS requests have to accept the test CA. This must be set before the first
    // Passport request.
    setenv("MSNP8_CA_FILE", Server->ports().CaFile.c_str(), 1);
    // libcurl takes proxies from these variables. Left set on a developer's machine, they could
    // send the loopback Passport requests to a real proxy.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    MsnConfig.NexusHost = "localhost:" + std::to_string(Server->ports().Https);
  }
  // Runs after a test, and also by hand at the end of each case in the loops below. A second call
  // in a row finds no clients and no server and does no harm.
  void TearDown() override {
    // Clients go first, while the server still runs, and Settle lets the loop handle what their
    // closing leaves behind before the server is stopped.
    Clients.clear();
    Settle();
    Server.reset();
    unsetenv("MSNP8_CA_FILE");
    // The configuration is global. Without this reset, the unreachable nexus or the client id of
    // one case would carry over into the next.
    MsnConfig = TMsnConfig();
  }
  // The vector holds pointers, so a reference returned here stays valid when later calls make the
  // vector grow. The long test keeps using alice after adding bob and a second client.
  TClient& NewClient() { return *Clients.emplace_back(std::make_unique<TClient>()); }

  std::unique_ptr<testing_server::TestServer> Server;
  std::vector<std::unique_ptr<TClient>> Clients;
};

std::vector<std::string> SentLines(const TClient& client) {
  std::vector<std::string> sent;
  for (const auto& line : client.Recorder.Log)
    if (line.rfind("C\t", 0) == 0) sent.push_back(line.substr(2, line.find(' ') - 2) + " " + line.substr(line.find(' ') + 1, line.find(' ', line.find(' ') + 1) - line.find(' ') - 1));
  return sent;
}

// Counts occurrences, stepping on by one character after a hit, so overlapping ones count too:
// "aa" is found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

TEST_F(AgainstTestServer, SignInListsEditsPresenceChallengeMailAndTakeOver) {
  Serve();
  TClient& alice = NewClient();
  alice.SignIn(*Server, "alice@example.com", "secret");
  ASSERT_TRUE(alice.WaitFor("synchronized")) << alice.Recorder.AllLog();
  ASSERT_TRUE(alice.WaitFor("status alice@example.com 0>1"));
  EXPECT_EQ(alice.Connection.State, TMsnConnection::StateSignedIn);

  // Redirect, then ids 0..4 on the notification server before the status.
  std::vector<std::string> sent = SentLines(alice);
  // The dispatch server takes ids 0 to 2. After the redirect numbering starts again at 0, USR 3
  // carries the ticket, and SYN and CHG follow with 4 and 5.
  const std::vector<std::string> expected = {"VER 0", "CVR 1", "USR 2", "VER 0", "CVR 1", "USR 2",
                                             "USR 3", "SYN 4", "CHG 5"};
  // Guards the range of nine below, which would run past the end of a shorter vector. More lines
  // are allowed, since the client may already have sent something after CHG.
  ASSERT_GE(sent.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 9), expected);
  // Reason 2 marks the move from the dispatch server to the notification server. It must come
  // before anything else the client reports.
  EXPECT_EQ(alice.Recorder.Events.front(), "disconnected 2");
  EXPECT_TRUE(alice.Has("signed in"));
  EXPECT_TRUE(alice.LogHas("C\tUSR 3 TWN S (hidden)\r\n"));
  EXPECT_FALSE(alice.LogHas("&p=")) << "the ticket reached the log";
  EXPECT_FALSE(alice.LogHas("secretMSPAuth"));
  // Hiding applies to the log alone: the profile in memory keeps the full value.
  EXPECT_EQ(alice.Connection.User.Profile.MSPAuth, "2AAAAAAAsecretMSPAuth");
  EXPECT_EQ(alice.Connection.User.Profile.sid, 507);
  EXPECT_EQ(alice.Connection.User.Name, u"Alice Example");

  // The whole list: bob in FL (group 1) and AL, carol in BL, bob in RL, the pseudo-member in AL.
  EXPECT_TRUE(alice.Has("add FL bob@example.com Bob g1/1"));
  // The name arrives escaped and must be reported with its space and percent sign restored.
  EXPECT_TRUE(alice.Has("add BL carol@example.com Carol 100% g0/1"));
  EXPECT_TRUE(alice.Has("add RL bob@example.com Bob g0/1"));
  EXPECT_TRUE(alice.Has("add AL all_user_not_in_the_list 【その他のユーザ】 g0/1"));
  EXPECT_TRUE(alice.Has("group+ 1 Friends"));
  // Synchronization is complete when as many entries have arrived as the server announced.
  EXPECT_EQ(alice.Connection.ListReceived, alice.Connection.ListTotal);
  EXPECT_TRUE(alice.Connection.ForwardList.Synchronized);
  EXPECT_TRUE(alice.WaitFor("count 3/2"));

  // Every kind of edit, each confirmed by the server's answer.
  TMsnConnection& c = alice.Connection;
  // Dave is not on a list yet, so his address serves as his name.
  c.AddToList(TMsnListType::FL, "dave@example.com", 1);
  ASSERT_TRUE(alice.WaitFor("add FL dave@example.com dave@example.com g1/1"));
  // Adding a contact already in FL with another group extends his groups, 1 becoming 1,0, and does
  // not create a second entry.
  c.AddToList(TMsnListType::FL, "dave@example.com", 0);
  ASSERT_TRUE(alice.WaitFor("groups dave@example.com 1,0"));
  // With a group number, removal takes the contact out of that group and leaves him in FL. With
  // -1, as further down, he leaves the list altogether.
  c.RemoveFromList(TMsnListType::FL, "dave@example.com", 1);
  ASSERT_TRUE(alice.WaitFor("groups dave@example.com 0"));
  c.AddToList(TMsnListType::AL, "dave@example.com", -1);
  ASSERT_TRUE(alice.WaitFor("add AL dave@example.com dave@example.com g0/1"));
  c.RemoveFromList(TMsnListType::AL, "dave@example.com", -1);
  ASSERT_TRUE(alice.WaitFor("remove AL dave@example.com"));
  c.RemoveFromList(TMsnListType::FL, "dave@example.com", -1);
  ASSERT_TRUE(alice.WaitFor("remove FL dave@example.com"));
  c.CreateGroup(u"Work mates");
  ASSERT_TRUE(alice.WaitFor("group+ 2 Work mates"));
  c.RenameGroup(2, u"Job");
  ASSERT_TRUE(alice.WaitFor("group= 2 Job"));
  c.DeleteGroup(2);
  ASSERT_TRUE(alice.WaitFor("group- 2"));
  // The pseudo-member stands for the privacy setting. Putting it into BL changes the mode from 0
  // to 1 and takes it out of AL; removing it from BL switches back.
  c.AddToList(TMsnListType::BL, "all_user_not_in_the_list", -1);
  ASSERT_TRUE(alice.WaitFor("remove AL all_user_not_in_the_list"));
  EXPECT_EQ(c.PrivacyMode, 1);
  c.RemoveFromList(TMsnListType::BL, "all_user_not_in_the_list", -1);
  ASSERT_TRUE(RunLoopUntil([&] { return c.PrivacyMode == 0; }));
  c.ChangeName("alice@example.com", u"Ally A");
  ASSERT_TRUE(alice.WaitFor("name alice@example.com Ally A"));
  // Carol is still on the block list, so the server refuses this with 219. In the event, 0 marks
  // an error number sent by the server, while socket errors carry 1.
  c.AddToList(TMsnListType::AL, "carol@example.com", -1);
  ASSERT_TRUE(alice.WaitFor("error 0 219"));

  // Presence and names follow bob.
  TClient& bob = NewClient();
  bob.SignIn(*Server, "bob@example.com", "hunter2", StatusBusy);
  ASSERT_TRUE(alice.WaitFor("signin bob@example.com"));
  ASSERT_TRUE(alice.WaitFor("status bob@example.com 0>2"));
  ASSERT_TRUE(bob.WaitFor("status alice@example.com 0>1 initial") || bob.WaitFor("synchronized"));
  bob.Connection.ChangeStatus(StatusAway);
  ASSERT_TRUE(alice.WaitFor("status bob@example.com 2>5"));
  bob.Connection.ChangeName("bob@example.com", u"Bobby");
  ASSERT_TRUE(alice.WaitFor("name bob@example.com Bobby"));  // alice's REA stored bob's new name
  // The event alone would not show that the stored contact changed too.
  EXPECT_EQ(c.ForwardList.Find("bob@example.com")->Name, u"Bobby");

  // A challenge answered right keeps the connection.
  EXPECT_EQ(Server->Control("CHL alice@example.com").rfind("OK", 0), 0u);
  ASSERT_TRUE(alice.WaitForLog("S\tQRY "));
  EXPECT_FALSE(alice.Has("error 0 540"));

  // Mail, a URL, a switchboard (its cookie masked).
  EXPECT_EQ(Server->Control("MAIL alice@example.com NEW Bob bob@example.com ACTIVE").rfind("OK", 0), 0u);
  ASSERT_TRUE(alice.WaitFor("mail inbox Bob bob@example.com"));
  ASSERT_TRUE(alice.WaitFor("count 4/2"));
  // Four messages are unread and the order names 9. The count must stop at 0 instead of reaching
  // -5, and the folder count stays at 2.
  EXPECT_EQ(Server->Control("MAIL alice@example.com ACTIVE ACTIVE trAsH 9").rfind("OK", 0), 0u);
  ASSERT_TRUE(alice.WaitFor("count 0/2"));
  c.RequestUrl("INBOX");
  ASSERT_TRUE(RunLoopUntil([&] {
    return std::any_of(alice.Recorder.Events.begin(), alice.Recorder.Events.end(),
                       [](const std::string& e) { return e.rfind("url /cgi-bin/HoTMaiL https://", 0) == 0; });
  }));
  // The returned id appears in the event, which ties the answer to this request. The port differs
  // from run to run, so the match ends after the colon.
  std::int32_t sb = c.RequestSwitchboard();
  ASSERT_TRUE(RunLoopUntil([&] {
    return std::any_of(alice.Recorder.Events.begin(), alice.Recorder.Events.end(), [&](const std::string& e) {
      return e.rfind("switchboard " + std::to_string(sb) + " 127.0.0.1:", 0) == 0;
    });
  }));
  EXPECT_TRUE(alice.LogHas(" CKI (hidden)\r\n"));
  c.Ping();
  ASSERT_TRUE(alice.WaitForLog("S\tQNG 50\r\n"));

  // Bob leaves: alice sees him go.
  bob.Connection.ClientSocket->Close();
  ASSERT_TRUE(alice.WaitFor("signout bob@example.com"));

  // A second sign-in of alice takes over: OUT OTH, then the end with reason 0.
  TClient& second = NewClient();
  second.SignIn(*Server, "alice@example.com", "secret");
  ASSERT_TRUE(alice.WaitFor("disconnected 0"));
  EXPECT_TRUE(alice.LogHas("S\tOUT OTH\r\n"));
  // Losing the connection empties the lists, so no contacts of the ended session remain in the
  // model.
  EXPECT_EQ(c.ForwardList.Count(), 0);
  ASSERT_TRUE(second.WaitFor("synchronized"));
}

// Runs sign-ins that fail at different stages and compares the complete list of events, so an
// extra or repeated report fails the test as well.
TEST_F(AgainstTestServer, FailedSignInsEndWithReasonThree) {
  struct Case {
    const char* What;
    std::vector<std::string> Flags;
    std::string Password;
    bool NexusUnreachable;
    std::string Logged;  // with the empty mark for Passport failures
    std::vector<std::string> Events;
  } cases[] = {
      {"wrong password: Passport says why", {}, "wrong", false,
       "\tType%20your%20e-mail%20address%20and%20password%20correctly.", {"disconnected 2", "disconnected 3"}},
      {"ticket refused by the server", {"--reject-tickets"}, "secret", false, "S\t911 3\r\n",
       {"disconnected 2", "error 0 911", "disconnected 3"}},
      {"unreachable nexus: the step, the URL and the system's error", {}, "secret", true,
       "\tPassport nexus request failed: https://127.0.0.1:1/rdr/pprdr.asp: libcurl error 7: ",
       {"disconnected 2", "disconnected 3"}},
      {"too many login redirects", {"--login-redirects", "6"}, "secret", false, "\tHTTP/1.1 302 Found\r\n",
       {"disconnected 2", "disconnected 3"}},
  };
  for (const auto& c : cases) {
    Serve(c.Flags);
    // Must follow Serve, which sets the nexus host to the running server.
    if (c.NexusUnreachable) MsnConfig.NexusHost = "127.0.0.1:1";
    TClient& client = NewClient();
    client.SignIn(*Server, "alice@example.com", c.Password);
    ASSERT_TRUE(client.WaitFor("disconnected 3")) << c.What << "\n" << client.Recorder.AllLog();
    // Gives late events a chance to arrive before the exact comparison.
    Settle();
    EXPECT_EQ(client.Recorder.Events, c.Events) << c.What;
    EXPECT_TRUE(client.LogHas(c.Logged)) << c.What << "\n" << client.Recorder.AllLog();
    // Three of the cases sign in with this word as the password, so finding it would mean that the
    // log shows credentials.
    EXPECT_FALSE(client.LogHas("secret")) << c.What;
    TearDown();
  }
}

// Starts the server with one deviation per case and expects a full sign-in, an own status and an
// answered ping regardless.
TEST_F(AgainstTestServer, TodaysServersWork) {
  struct Case {
    const char* What;
    std::vector<std::string> Flags;
    std::string ClientId;
    std::string Check;  // a log text that shows the switch was met
  } cases[] = {
      {"dispatch answers USR itself", {"--dispatch-direct"}, "", "C\tSYN 4 0\r\n"},
      {"DALogin with its scheme", {"--dalogin-scheme"}, "", "C\tUSR 3 TWN S (hidden)\r\n"},
      {"nexus header spelled Passporturls", {"--header-lowercase"}, "", "C\tUSR 3 TWN S (hidden)\r\n"},
      {"a bare ticket", {"--bare-ticket"}, "", "C\tUSR 3 TWN S (hidden)\r\n"},
      {"CHG needs a client id", {"--chg-needs-clientid"}, "268435456", "S\tCHG 5 NLN 268435456\r\n"},
      {"a NOT notice", {"--send-not"}, "", "S\tNOT "},
      {"QNG without a number", {"--qng-bare"}, "", "S\tQNG\r\n"},
      {"no CHL at all", {"--no-chl"}, "", "C\tCHG 5 NLN\r\n"},
      {"VER without CVR0", {"--ver-no-cvr0"}, "", "S\tVER 0 MSNP8\r\n"},
      {"meaningless list versions", {"--meaningless-versions"}, "", "C\tSYN 4 0\r\n"},
      {"two login redirects", {"--login-redirects", "2"}, "", "C\tUSR 3 TWN S (hidden)\r\n"},
  };
  for (const auto& c : cases) {
    Serve(c.Flags);
    // Has to be set before SignIn, and again for each case, because TearDown restores the default
    // configuration.
    MsnConfig.ClientId = c.ClientId;
    TClient& client = NewClient();
    client.SignIn(*Server, "alice@example.com", "secret");
    ASSERT_TRUE(client.WaitFor("synchronized")) << c.What << "\n" << client.Recorder.AllLog();
    ASSERT_TRUE(client.WaitFor("status alice@example.com 0>1")) << c.What << "\n" << client.Recorder.AllLog();
    client.Connection.Ping();
    // Leaves out the number so that both "QNG 50" and the bare "QNG" match.
    ASSERT_TRUE(client.WaitForLog("S\tQNG")) << c.What;
    // Checked after the ping, because the line expected for the bare QNG exists only from then on.
    EXPECT_TRUE(client.LogHas(c.Check)) << c.What << "\n" << client.Recorder.AllLog();
    EXPECT_FALSE(client.Has("error 0 540")) << c.What;
    // Wrapping the literal in std::string compares the text. Two char pointers would be compared
    // by address.
    if (c.What == std::string("two login redirects")) {
      std::string passport = Server->Control("PASSPORT");
      // Two redirects make three requests: the first one and one after each redirect. The
      // credentials must go along every time, hence the same count for the header.
      EXPECT_EQ(Count(passport, "/login2.srf"), 3u) << passport;
      EXPECT_EQ(Count(passport, "Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Emsn%2Ecom,"
                                "sign-in=alice%40example.com,pwd=secret,lc=1033,"), 3u) << passport;
    }
    TearDown();
  }
}

// Signs the same object in twice and counts the requests that reached Passport.
TEST_F(AgainstTestServer, TheNexusIsAskedOncePerConnectionObject) {
  Serve();
  TClient& client = NewClient();
  client.SignIn(*Server, "alice@example.com", "secret");
  ASSERT_TRUE(client.WaitFor("synchronized"));
  client.Connection.ClientSocket->Close();
  // Without this, the wait below would be satisfied by the "synchronized" of the first sign-in.
  client.Recorder.Events.clear();
  client.SignIn(*Server, "alice@example.com", "secret");
  ASSERT_TRUE(client.WaitFor("synchronized")) << client.Recorder.AllLog();
  std::string passport = Server->Control("PASSPORT");
  // The login address learned from the nexus is kept in the connection object, while the login
  // itself is repeated: one nexus request against two logins.
  EXPECT_EQ(Count(passport, "/rdr/pprdr.asp"), 1u) << passport;
  EXPECT_EQ(Count(passport, "/login2.srf"), 2u) << passport;
}
