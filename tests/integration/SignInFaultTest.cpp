// Faults on the way to signed in: the server closing at each step (in the middle of its profile
// message too), refusing the ticket or sending the account to a closed port, the Passport nexus or
// login server refusing, closing or answering too late, a proxy closing mid-handshake or never
// finishing its reply. Each ends the sign-in in the host with exactly the notice it calls for, and
// the next sign-in works.
#include <memory>

#include "AccountFixture.h"
#include "ScriptedProxy.h"

namespace kivhost {
namespace {

using testing_server::ProxyStep;

struct SignInFault {
  const char* Name = "";
  std::vector<std::string> Switches{};  // of the server; "@UNUSED@" stands for a port nobody listens on
  std::string Settings{};               // more [Connection] lines; "@PROXY@" stands for the proxy's port
  std::string LastSent{};               // the sign-in came this far: the start of the last line sent
  std::vector<std::u16string> Notices{};
  std::string Logged{};            // the start of a line of the communication log
  std::string Cure{};              // the control command that ends the fault for the next attempt
  std::vector<ProxyStep> Proxy{};  // the HTTP proxy's script; none: no proxy
  bool NexusRefused = false;       // the nexus's port refuses the first attempt, then leads to the nexus
};

void PrintTo(const SignInFault& fault, std::ostream* out) { *out << fault.Name; }

const std::string kTheTicket = "USR 3 TWN S (hidden)\r\n";
const std::string kUsrI = "USR 2 TWN I alice@example.com\r\n";
const std::string kShorterPassportTimeOut = "PassportTimeout=2000\n";
const std::string kProxySettings = "ProxyType=1\nProxyHost=127.0.0.1\nProxyPort=@PROXY@\n";
const std::string kNexusFailed = "\tPassport nexus request failed: https://localhost:";
const std::string kLoginFailed = "\tPassport login request failed: https://localhost:";
const std::string kNoPassportFault = "SET passport_fault ";

const SignInFault kSignInFaults[] = {
    {.Name = "ClosedAfterVer", .Switches = {"--fault", "dispatch:VER=close"}, .LastSent = "VER 0 MSNP8 CVR0\r\n"},
    {.Name = "ClosedAfterCvr", .Switches = {"--fault", "ns:CVR=close"}, .LastSent = "CVR 1 0x0409 "},
    {.Name = "ClosedAfterUsrI", .Switches = {"--fault", "ns:USR=close"}, .LastSent = kUsrI},
    {.Name = "ClosedAfterTheTicket", .Switches = {"--fault", "ns:USR=close:1:1"}, .LastSent = kTheTicket},
    {.Name = "ClosedInTheProfileMessage", .Switches = {"--fault", "ns:USR=half:1:1"}, .LastSent = "CHG 5 NLN\r\n"},
    {.Name = "ClosedDuringTheList", .Switches = {"--fault", "ns:SYN=half"}, .LastSent = "CHG 5 NLN\r\n"},
    {.Name = "TicketRefused",
     .Switches = {"--reject-tickets"},
     .LastSent = kTheTicket,
     .Notices = {u"Protocol Error #911\r\nサインイン名またはパスワードが間違っています。"},
     .Logged = "S\t911 3\r\n",
     .Cure = "SET reject_tickets 0"},
    {.Name = "RedirectedToAClosedPort",
     .Switches = {"--ns-address", "127.0.0.1:@UNUSED@"},
     .LastSent = kUsrI,
     .Notices = {u"Socket Error #10061"},
     .Logged = "-\tSocket Error #10061",
     .Cure = "SET ns_address "},
    {.Name = "NexusRefuses", .LastSent = kUsrI, .Logged = kNexusFailed, .NexusRefused = true},
    {.Name = "NexusClosesWithoutAnswer",
     .Switches = {"--passport-fault", "nexus-close"},
     .LastSent = kUsrI,
     .Logged = kNexusFailed,
     .Cure = kNoPassportFault},
    {.Name = "NexusAnswersAfterTheTimeOut",
     .Switches = {"--passport-fault", "nexus-late"},
     .Settings = kShorterPassportTimeOut,
     .LastSent = kUsrI,
     .Logged = kNexusFailed,
     .Cure = kNoPassportFault},
    {.Name = "LoginServerRefuses",
     .Switches = {"--passport-fault", "login-refused"},
     .LastSent = kUsrI,
     .Logged = kLoginFailed,
     .Cure = kNoPassportFault},
    {.Name = "LoginServerClosesWithoutAnswer",
     .Switches = {"--passport-fault", "login-close"},
     .LastSent = kUsrI,
     .Logged = kLoginFailed,
     .Cure = kNoPassportFault},
    {.Name = "LoginServerAnswersAfterTheTimeOut",
     .Switches = {"--passport-fault", "login-late"},
     .Settings = kShorterPassportTimeOut,
     .LastSent = kUsrI,
     .Logged = kLoginFailed,
     .Cure = kNoPassportFault},
    {.Name = "ProxyClosesMidHandshake",
     .Settings = kProxySettings,
     .Notices = {u"Socket Error #1000"},
     .Logged = "-\tSocket Error #1000",
     .Proxy = {ProxyStep::CloseOnRequest, ProxyStep::Tunnel}},
    {.Name = "ProxyNeverFinishesItsReply",
     .Settings = kProxySettings + "ProxyHandshakeTimeout=1000\n",
     .Notices = {u"Socket Error #10060"},
     .Logged = "-\tSocket Error #10060",
     .Proxy = {ProxyStep::StallAfterStatusLine, ProxyStep::Tunnel}},
};

std::string Replaced(std::string text, const std::string& placeholder, int port) {
  for (size_t at; (at = text.find(placeholder)) != std::string::npos;) text.replace(at, placeholder.size(), std::to_string(port));
  return text;
}

class SignInFaults : public AccountFixture, public ::testing::WithParamInterface<SignInFault> {};

TEST_P(SignInFaults, EndTheSignInWithTheirNoticeAndTheNextSignInWorks) {
  const SignInFault& fault = GetParam();
  testing_server::RefusingLoopbackPort refusing;
  ASSERT_NE(refusing.Port(), 0);
  const int unused = refusing.Port();
  std::unique_ptr<testing_server::ScriptedProxy> proxy;
  if (!fault.Proxy.empty()) {
    proxy = std::make_unique<testing_server::ScriptedProxy>(fault.Proxy);
    ASSERT_TRUE(proxy->Listening());
  }
  if (fault.NexusRefused) NexusHost = "localhost:" + std::to_string(unused);
  std::vector<std::string> switches;
  for (const std::string& word : fault.Switches) switches.push_back(Replaced(word, "@UNUSED@", unused));
  Start(switches, Replaced(fault.Settings, "@PROXY@", proxy ? proxy->Port() : 0));

  uintptr_t alice = Connect(Alice, "secret");
  ASSERT_NE(alice, 0u);
  ASSERT_TRUE(WaitEnded(alice));
  Host.RunFor(200);  // nothing more may follow the end
  EXPECT_EQ(ConnectionInts(alice, 2002), (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(ConnectionInts(alice, 1002), std::vector<int32_t>{0});
  std::string last = LastSent();
  EXPECT_EQ(fault.LastSent.empty() ? last : last.substr(0, fault.LastSent.size()), fault.LastSent);
  EXPECT_EQ(NoticeTexts(), fault.Notices);
  for (const Notice& notice : Host.Notices()) EXPECT_EQ(notice.Kind, 1);
  EXPECT_TRUE(fault.Logged.empty() || Logged(fault.Logged)) << fault.Logged << "\n" << AllLog();
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors()[0];

  // The next attempt, with the fault gone.
  if (!fault.Cure.empty()) {
    ASSERT_EQ(Server->Control(fault.Cure).substr(0, 2), "OK") << fault.Cure;
  }
  std::unique_ptr<testing_server::ScriptedProxy> nexus;
  if (fault.NexusRefused) {
    nexus = std::make_unique<testing_server::ScriptedProxy>(std::vector<ProxyStep>{ProxyStep::Forward}, refusing,
                                                            Server->ports().Https);
    ASSERT_TRUE(nexus->Listening());
  }
  EXPECT_NE(SignInAgain(alice, Alice, "secret"), 0u);
  if (proxy) {
    std::vector<std::string> requests = proxy->Requests();
    ASSERT_GE(requests.size(), 3u);  // the failed one, then the dispatch and the notification server
    EXPECT_EQ(requests[1], "CONNECT 127.0.0.1:" + std::to_string(Server->ports().Dispatch) + " HTTP/1.1");
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, SignInFaults, ::testing::ValuesIn(kSignInFaults),
                         [](const ::testing::TestParamInfo<SignInFault>& info) { return info.param.Name; });

}  // namespace
}  // namespace kivhost
