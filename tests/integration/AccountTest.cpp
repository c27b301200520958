// Accounts in the host: sign-in, contacts, groups, presence, captions, edits, errors and their
// notices, through the real plug-in against the independent test server.
#include "AccountFixture.h"

namespace kivhost {
namespace {

class Account : public AccountFixture {
 protected:
  // The ADD and REM lines of the account's forward-list entry for name, without their ids.
  std::vector<std::string> ForwardListEdits(const std::string& account, const std::string& name) const {
    std::vector<std::string> edits;
    for (const auto& line : ReceivedMatching(account, "^(ADD|REM) \\d+ FL " + name))
      edits.push_back(std::regex_replace(line, std::regex("^(ADD|REM) \\d+ "), "$1 "));
    return edits;
  }
};

// The calls about one sign-in name, in order, as "service: summary".
std::vector<std::string> CallsAbout(const KivHost& host, const std::string& name) {
  std::vector<std::string> calls;
  for (const auto& call : host.Calls())
    if (call.Summary.find(" " + name) != std::string::npos &&
        (call.Service == "System/Connection/Members/Add" || call.Service == "System/Connection/Members/SetInfo"))
      calls.push_back(call.Service.substr(18) + ": " + call.Summary.substr(0, call.Summary.rfind(" -> ")));
  return calls;
}

TEST_F(Account, SignInShowsTheAccountItsContactsAndGroups) {
  Start();
  uintptr_t alice = Connect("Alice@Example.com", "secret", 1);
  ASSERT_NE(alice, 0u);
  // What the host knows at once.
  EXPECT_EQ(Int(alice, 2002), 2);
  EXPECT_EQ(Text(alice, 2001), u"MSNP8(1)");
  ASSERT_TRUE(WaitSignedIn(alice));

  // Lower case on the wire, the host's spelling in its properties.
  EXPECT_FALSE(ReceivedMatching("alice@example.com", "^USR 2 TWN I alice@example.com$").empty());
  EXPECT_EQ(Text(alice, 1000), u"Alice@Example.com");
  for (const auto& write : Host.Properties().History())
    if (write.Address.Target == PropertyTarget::Connection && write.Address.Key == 1001) {
      EXPECT_EQ(write.Value.Text, u"Alice@Example.com");  // the first: the host's text
      break;
    }
  EXPECT_EQ(Text(alice, 1001), u"Alice Example");
  EXPECT_EQ(Text(alice, 2001), u"Alice Example");
  EXPECT_EQ(Int(alice, 1002), 1);

  // bob is in alice's FL and AL, and has alice in his FL: three adds, each with its properties.
  std::string h = std::to_string(alice);
  std::vector<std::string> bob = CallsAbout(Host, "bob@example.com");
  std::vector<std::string> expectedStart;
  for (int list : {0, 2, 1}) {
    std::string l = std::to_string(list);
    expectedStart.push_back("Members/Add: list " + l + " bob@example.com");
    expectedStart.push_back("Members/SetInfo: member " + h + " list " + l + " bob@example.com key 1001 = \"Bob\"");
    expectedStart.push_back("Members/SetInfo: member " + h + " list " + l + " bob@example.com key 1002 = 0");
    expectedStart.push_back("Members/SetInfo: member " + h + " list " + l + " bob@example.com key 1005 = " +
                            (list == 0 ? "1" : "0"));
  }
  ASSERT_GE(bob.size(), expectedStart.size());
  EXPECT_EQ(std::vector<std::string>(bob.begin(), bob.begin() + 12), expectedStart);

  // Groups, and the privacy pseudo-member in the allow list.
  EXPECT_EQ(Host.Objects().Groups(alice), (std::vector<int32_t>{0, 1, 3, 5}));
  EXPECT_EQ(Host.GroupProperty(alice, 3, 1001)->Text, u"Work");
  EXPECT_TRUE(Host.GroupProperty(alice, 3, 1002)->Boolean);
  EXPECT_EQ(Host.MemberProperty(alice, 2, "all_user_not_in_the_list", 1001)->Text, u"【その他のユーザ】");

  // The own CHG answer: member properties under the own name, and the account's status.
  auto own = Host.MemberProperty(alice, 0, "alice@example.com", 1002);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->Integer, 1);

  // The redirect to the notification server shows nothing.
  EXPECT_TRUE(Host.Notices().empty());
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors()[0];
}

TEST_F(Account, PresenceFollowsTheOtherAccount) {
  Start();
  uintptr_t bob = Connect("bob@example.com", "hunter2", 1);
  ASSERT_TRUE(WaitSignedIn(bob));
  uintptr_t alice = Connect("alice@example.com", "secret", 1);
  ASSERT_TRUE(WaitSignedIn(alice));

  // bob's status as the sign-in reported it: flags 2.
  auto initial = Host.MemberProperty(alice, 0, "bob@example.com", 1002);
  ASSERT_TRUE(initial);
  EXPECT_EQ(initial->Integer, 1);
  EXPECT_EQ(initial->Flags, 2);

  // bob goes busy: flags 0.
  HostRecord busy = records::ChangeUserStatus(2);
  EXPECT_EQ(Call("ChangeUserStatus", bob, busy), 1);
  ASSERT_TRUE(Host.RunUntil([&] { return Host.MemberProperty(alice, 0, "bob@example.com", 1002)->Integer == 2; }, 5000));
  EXPECT_EQ(Host.MemberProperty(alice, 0, "bob@example.com", 1002)->Flags, 0);
  EXPECT_EQ(Int(bob, 1002), 2);

  // bob renames himself: alice sees the new name.
  HostRecord name = records::ChangeUserName(u"Bobby B");
  EXPECT_EQ(Call("ChangeUserName", bob, name), 1);
  ASSERT_TRUE(Host.RunUntil([&] { return Host.MemberProperty(alice, 0, "bob@example.com", 1001)->Text == u"Bobby B"; }, 5000));
  EXPECT_EQ(Text(bob, 2001), u"Bobby B");

  // bob signs out.
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/Disconnect", bob), 1);
  ASSERT_TRUE(Host.RunUntil([&] { return Host.MemberProperty(alice, 0, "bob@example.com", 1002)->Integer == 0; }, 5000));
  EXPECT_TRUE(Host.Errors().empty());
}

TEST_F(Account, CaptionsCountTheConnections) {
  Start();
  uintptr_t first = Connect("alice@example.com", "secret");
  uintptr_t second = Connect("bob@example.com", "hunter2");
  EXPECT_EQ(Text(first, 2001), u"MSNP8(1)");
  EXPECT_EQ(Text(second, 2001), u"MSNP8(2)");
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/Disconnect", first), 1);
  EXPECT_EQ(Host.Connections(), std::vector<uintptr_t>{second});
  uintptr_t third = Connect("alice@example.com", "secret");
  EXPECT_EQ(Text(third, 2001), u"MSNP8(2)");
  // A handle that names no connection.
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/Disconnect", first), 0);
  HostRecord status = records::ChangeUserStatus(2);
  EXPECT_EQ(Call("ChangeUserStatus", 9999, status), 0);
}

TEST_F(Account, EditsFollowTheListRules) {
  Start();
  uintptr_t alice = Connect("alice@example.com", "secret");
  ASSERT_TRUE(WaitSignedIn(alice));
  const std::string me = "alice@example.com";

  // dave is in AL, carol in BL, erin nowhere: only erin is also allowed.
  for (const char* name : {"dave@example.com", "carol@example.com", "erin@example.com"}) {
    HostRecord add = records::Member(0, name);
    EXPECT_EQ(Call("AddMember", alice, add), 1);
  }
  ASSERT_TRUE(WaitReceived(me, "^ADD \\d+ AL erin@example.com"));
  ASSERT_TRUE(WaitReceived(me, "^ADD \\d+ FL carol@example.com"));
  EXPECT_EQ(ReceivedMatching(me, "^ADD \\d+ (FL|AL) dave@example.com").size(), 1u);
  EXPECT_EQ(ReceivedMatching(me, "^ADD \\d+ (FL|AL) carol@example.com").size(), 1u);
  EXPECT_EQ(ReceivedMatching(me, "^ADD \\d+ (FL|AL) erin@example.com").size(), 2u);
  ASSERT_TRUE(Host.RunUntil([&] { return Host.MemberProperty(alice, 0, "erin@example.com", 1002).has_value(); }, 5000));

  // A move confirmed by the server: from group 1 to 5.
  HostRecord toFive = records::ChangeMemberGroup("bob@example.com", 5);
  EXPECT_EQ(Call("ChangeMemberGroup", alice, toFive), 1);
  ASSERT_TRUE(Host.RunUntil([&] { return Host.MemberProperty(alice, 0, "bob@example.com", 1005)->Integer == 5; }, 5000));
  EXPECT_EQ(ForwardListEdits(me, "bob@example.com").size(), 2u);

  // The server also puts bob into group 3; a move to 1 then sends ADD 1, REM 5, REM 3, in order.
  EXPECT_EQ(Server->Control("RAW alice@example.com " +
                            testing_server::ControlWord("ADD 0 FL 13 bob@example.com Bob 3\r\n")).substr(0, 2), "OK");
  Host.RunFor(300);
  HostRecord toOne = records::ChangeMemberGroup("bob@example.com", 1);
  EXPECT_EQ(Call("ChangeMemberGroup", alice, toOne), 1);
  ASSERT_TRUE(WaitReceived(me, "^REM \\d+ FL bob@example.com 3$"));
  std::vector<std::string> moves = ForwardListEdits(me, "bob@example.com");
  ASSERT_EQ(moves.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(moves.begin() + 2, moves.end()),
            (std::vector<std::string>{"ADD FL bob@example.com Bob 1", "REM FL bob@example.com 5",
                                      "REM FL bob@example.com 3"}));
  // A contact that is not in the forward list: nothing is sent.
  HostRecord stranger = records::ChangeMemberGroup("nobody@example.com", 1);
  EXPECT_EQ(Call("ChangeMemberGroup", alice, stranger), 1);
  Host.RunFor(200);

  // bob is still in RL: removing him from FL leaves AL alone.
  HostRecord removeBob = records::Member(0, "bob@example.com");
  EXPECT_EQ(Call("RemoveMember", alice, removeBob), 1);
  ASSERT_TRUE(WaitReceived(me, "^REM \\d+ FL bob@example.com$"));
  EXPECT_TRUE(ReceivedMatching(me, "^REM \\d+ AL bob@example.com").empty());

  // Groups: add, rename, remove, each confirmed by the server.
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/AddGroup", alice,
                             reinterpret_cast<uintptr_t>(u"New Group")), 1);
  ASSERT_TRUE(Host.RunUntil([&] { return Host.Objects().Groups(alice).size() == 5; }, 5000));
  int32_t added = Host.Objects().Groups(alice).back();
  EXPECT_EQ(Host.GroupProperty(alice, added, 1001)->Text, u"New Group");
  HostRecord rename = records::ChangeGroupName(added, u"Renamed");
  EXPECT_EQ(Call("ChangeGroupName", alice, rename), 1);
  ASSERT_TRUE(Host.RunUntil([&] { return Host.GroupProperty(alice, added, 1001)->Text == u"Renamed"; }, 5000));
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/RemoveGroup", alice, static_cast<uintptr_t>(added)), 1);
  ASSERT_TRUE(Host.RunUntil([&] { return Host.Objects().Groups(alice).size() == 4; }, 5000));

  // The privacy pseudo-member: taking it out of AL switches to BL, which moves it.
  HostRecord privacy = records::Member(2, "all_user_not_in_the_list");
  EXPECT_EQ(Call("RemoveMember", alice, privacy), 1);
  ASSERT_TRUE(Host.RunUntil([&] { return Host.MemberProperty(alice, 3, "all_user_not_in_the_list", 1001).has_value(); }, 5000));
  EXPECT_FALSE(ReceivedMatching(me, "^BLP \\d+ BL$").empty());
  EXPECT_TRUE(ReceivedMatching(me, "nobody@example.com").empty());
  EXPECT_TRUE(Host.Errors().empty());
}

TEST_F(Account, AContactListedInTwoGroupsIsShownAsOneThatJoinedTheSecond) {
  const std::string oneGroup = R"("lists": ["FL", "AL"], "groups": [1])";
  ASSERT_NE(Accounts.find(oneGroup), std::string::npos);
  Accounts.replace(Accounts.find(oneGroup), oneGroup.size(), R"("lists": ["FL", "AL"], "groups": [1, 3])");
  Start();
  uintptr_t alice = Connect("alice@example.com", "secret");
  ASSERT_TRUE(WaitSignedIn(alice));
  const std::string me = "alice@example.com";

  // In group 1, then (as after an ADD into group 3) the first group again.
  std::string member = "Members/SetInfo: member " + std::to_string(alice) + " list 0 bob@example.com key ";
  std::vector<std::string> bob = CallsAbout(Host, "bob@example.com");
  ASSERT_GE(bob.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(bob.begin(), bob.begin() + 5),
            (std::vector<std::string>{"Members/Add: list 0 bob@example.com", member + "1001 = \"Bob\"",
                                      member + "1002 = 0", member + "1005 = 1", member + "1005 = 1"}));

  // A move leaves both groups, and only those.
  HostRecord toFive = records::ChangeMemberGroup("bob@example.com", 5);
  EXPECT_EQ(Call("ChangeMemberGroup", alice, toFive), 1);
  ASSERT_TRUE(WaitReceived(me, "^REM \\d+ FL bob@example.com 3$"));
  EXPECT_EQ(ForwardListEdits(me, "bob@example.com"),
            (std::vector<std::string>{"ADD FL bob@example.com Bob 5", "REM FL bob@example.com 1",
                                      "REM FL bob@example.com 3"}));
  ASSERT_TRUE(Host.RunUntil([&] { return Host.MemberProperty(alice, 0, "bob@example.com", 1005)->Integer == 5; }, 5000));
  EXPECT_TRUE(Host.Errors().empty());
}

TEST_F(Account, SigningInElsewhereShowsTheNoticeAndEndsTheConnection) {
  Start();
  uintptr_t first = Connect("alice@example.com", "secret");
  ASSERT_TRUE(WaitSignedIn(first));
  uintptr_t second = Connect("alice@example.com", "secret");
  ASSERT_TRUE(WaitSignedIn(second));
  ASSERT_TRUE(WaitNotice(u"ほかの場所でサインインしたため、サーバから切断されました。"));
  EXPECT_EQ(Int(first, 2002), 0);
  EXPECT_EQ(Int(second, 2002), 1);
  EXPECT_EQ(Host.Notices()[0].Kind, 1);
}

TEST_F(Account, ServerErrorsBecomeNotices) {
  Start();
  uintptr_t alice = Connect("alice@example.com", "secret");
  ASSERT_TRUE(WaitSignedIn(alice));
  EXPECT_EQ(Server->Control("RAW alice@example.com " + testing_server::ControlWord("201 9\r\n")).substr(0, 2), "OK");
  ASSERT_TRUE(WaitNotice(u"Protocol Error #201\r\nパラメータが無効です。"));
}

TEST_F(Account, AWrongPasswordEndsTheSignIn) {
  Start();
  uintptr_t alice = Connect("alice@example.com", "wrong");
  ASSERT_TRUE(Host.RunUntil([&] { return Int(alice, 2002) == 0; }, 15000));
  // The login server's failure text goes to the log with an empty mark.
  bool logged = false;
  for (const auto& line : Host.LogLines()) logged = logged || line.rfind("\tType%20your", 0) == 0;
  EXPECT_TRUE(logged);
}

TEST_F(Account, NullArgumentsFromTheHostReadAsEmpty) {
  Start();
  uintptr_t alice = Connect("alice@example.com", "secret");
  ASSERT_TRUE(WaitSignedIn(alice));
  // A null record or string where the host should have given one reads as empty: nothing crashes,
  // and what is passed on is what an empty value gives.
  EXPECT_NE(Host.CallService("Protocol/MSNP8/Connection/Connect", 0), 0);
  for (const char* service : {"ChangeUserStatus", "ChangeUserName", "AddMember", "RemoveMember",
                              "ChangeMemberGroup", "AddGroup", "ChangeGroupName"})
    EXPECT_EQ(Host.CallService(std::string("Protocol/MSNP8/Connection/") + service, alice, 0), 1) << service;
  HostRecord noName = records::ChangeUserName(u"");
  EXPECT_EQ(Call("ChangeUserName", alice, noName), 1);
  Host.RunFor(300);
  EXPECT_EQ(Int(alice, 2002), 1);
  ASSERT_TRUE(WaitReceived("alice@example.com", "^REG \\d+ 0  0$"));
  // The null name and the empty one give the same line; an empty sign-in name cannot stand in a
  // command line, so no ADD or REM goes out.
  EXPECT_EQ(ReceivedMatching("alice@example.com", "^REA \\d+ alice@example.com $").size(), 2u);
  EXPECT_EQ(ReceivedMatching("alice@example.com", "^ADG \\d+  0$").size(), 1u);
  EXPECT_TRUE(ReceivedMatching("alice@example.com", "^(ADD|REM) ").empty());
}

TEST(AccountWithoutServer, ARefusedConnectionIsASocketError) {
  testing::PluginFolder folder{testing::Msnp8Module()};
  KivHost host{HostOptions{folder.Downloads(), folder.ComLog()}};
  std::filesystem::path iniFile = PluginIniFile(folder.Module());
  std::filesystem::create_directories(iniFile.parent_path());
  testing_server::RefusingLoopbackPort refusing;
  int port = refusing.Port();
  ASSERT_NE(port, 0);
  std::ofstream(iniFile) << "[Connection]\nMsnHost=127.0.0.1\nMsnPort=" << port << "\n";
  ASSERT_TRUE(host.Load(folder.Module().string()));
  HostRecord record = records::Connect("alice@example.com", "secret", 1);
  auto handle = static_cast<uintptr_t>(host.CallService("Protocol/MSNP8/Connection/Connect", record.Address()));
  ASSERT_TRUE(host.RunUntil([&] { return !host.Notices().empty(); }, 5000));
  EXPECT_EQ(host.Notices()[0].Text, u"Socket Error #10061");
  EXPECT_EQ(host.Property(PropertyTarget::Connection, handle, 2002)->Integer, 0);
}

}  // namespace
}  // namespace kivhost
