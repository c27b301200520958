// Ends of a signed-in account's connection: the server dropping it (also in the middle of a
// message), OUT OTH and OUT SSD. Each ends the account in the host with exactly the notice it
// calls for, nothing half-received reaches the host, and the next sign-in works.
#include "AccountFixture.h"

namespace kivhost {
namespace {

struct SignedInFault {
  const char* Name = "";
  std::vector<std::string> Commands{};  // control commands that make the fault, in order
  std::vector<std::u16string> Notices{};
};

void PrintTo(const SignedInFault& fault, std::ostream* out) { *out << fault.Name; }

// A new-mail notice, which would show a notice and count a mail, cut short of its announced length.
std::string NewMailCutShort() {
  const std::string payload =
      "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsemailnotification; charset=UTF-8\r\n\r\n"
      "From: Bob\r\nMessage-URL: /cgi-bin/getmsg\r\nPost-URL: https://mail.example/\r\nSubject: Hi\r\n"
      "Dest-Folder: ACTIVE\r\nFrom-Addr: bob@example.com\r\nid: 2\r\n\r\n";
  std::string item = "MSG Hotmail Hotmail " + std::to_string(payload.size()) + "\r\n" + payload;
  return "RAW alice@example.com " + testing_server::ControlWord(item.substr(0, item.size() - 20));
}

const SignedInFault kSignedInFaults[] = {
    {.Name = "Dropped", .Commands = {"DROP alice@example.com"}},
    {.Name = "DroppedInTheMiddleOfAMessage", .Commands = {NewMailCutShort(), "DROP alice@example.com"}},
    {.Name = "SignedInElsewhere",
     .Commands = {"OUT alice@example.com OTH"},
     .Notices = {u"ほかの場所でサインインしたため、サーバから切断されました。"}},
    {.Name = "ServerMaintenance",
     .Commands = {"OUT alice@example.com SSD"},
     .Notices = {u"メンテナンスのため、サーバから切断されました。"}},
};

class SignedInFaults : public AccountFixture, public ::testing::WithParamInterface<SignedInFault> {};

TEST_P(SignedInFaults, EndTheAccountWithTheirNoticeAndTheNextSignInWorks) {
  const SignedInFault& fault = GetParam();
  Start();
  uintptr_t alice = Connect(Alice, "secret");
  ASSERT_TRUE(WaitSignedIn(alice));
  Host.RunFor(200);  // the sign-in's own notices and counts
  const std::vector<int32_t> mailCounts = ConnectionInts(alice, 1007);
  ASSERT_TRUE(Host.Notices().empty());

  for (const std::string& command : fault.Commands) ASSERT_EQ(Server->Control(command).substr(0, 2), "OK") << command;
  ASSERT_TRUE(WaitEnded(alice));
  Host.RunFor(200);  // nothing more may follow the end
  EXPECT_EQ(ConnectionInts(alice, 2002), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(NoticeTexts(), fault.Notices);
  for (const Notice& notice : Host.Notices()) EXPECT_EQ(notice.Kind, 1);
  EXPECT_EQ(ConnectionInts(alice, 1007), mailCounts);
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors()[0];

  EXPECT_NE(SignInAgain(alice, Alice, "secret"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, SignedInFaults, ::testing::ValuesIn(kSignedInFaults),
                         [](const ::testing::TestParamInfo<SignedInFault>& info) { return info.param.Name; });

}  // namespace
}  // namespace kivhost
