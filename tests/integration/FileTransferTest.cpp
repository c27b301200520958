// Files through chats in the host: offers made and received with the host calls in their order,
// the transfer both ways with either side listening against the independent MSNFTP peer and
// between two accounts of the plug-in, faults of the peer and of the host, and the services'
// answers; the real plug-in against the independent test server.
#include "FileTransferFixture.h"
#include "platform/Resolver.h"

namespace kivhost {
namespace {

using testing_server::PeerTransfer;
using testing_server::Sha256Hex;
using FileTransfer = FileTransferFixture;

// Alice (the plug-in) and the peer (Bob), each role with either side listening, three files each:
// the file arrives byte for byte and the host's progress reaches its size.
struct Roles {
  // When false, the peer makes the offer and Alice accepts it.
  bool AliceSends;
  // When false, the peer listens and Alice connects to it.
  bool AliceListens;
};

// Joins the transfer fixture with the parameter, so each pair of roles runs as a test of its own,
// with a fresh host and peer.
class FileTransferRoles : public FileTransfer, public ::testing::WithParamInterface<Roles> {};

TEST_P(FileTransferRoles, FilesArriveWholeBothWaysWithEitherSideListening) {
  const Roles roles = GetParam();
  // A sender connects when it is forced to; a receiver listens when the sender will not.
  bool forced = roles.AliceSends && !roles.AliceListens;
  // The setting goes in before Alice signs in. It is needed only when she sends without listening;
  // when she receives, the peer's offer decides who listens.
  uintptr_t chat = ChatWithPeer(forced ? "[FTP]\nForceClient=1\n" : "");
  ASSERT_NE(chat, 0u);
  int peerTransfers = 0;
  // An ordinary size, an empty file, which must complete as well though no data moves, and 64 MiB.
  // The three go through the same chat, so each transfer also shows that the one before left
  // nothing in the way.
  for (std::size_t size : {std::size_t(5000), std::size_t(0), std::size_t(64) << 20}) {
    SCOPED_TRACE(size);
    std::string name = "file" + std::to_string(size) + ".bin";
    std::string sha;
    uintptr_t fileSession;
    if (roles.AliceSends) {
      std::string content = RandomBytes(size, static_cast<unsigned>(size));
      sha = Sha256Hex(content);
      fileSession = Offer(chat, UserFile(name, content));
      ASSERT_NE(fileSession, 0u);
      // The peer numbers its transfers from 1 across the chat, and ACCEPT names one by that
      // number, so the invitation must have reached it first.
      auto offer = WaitPeerTransfer(++peerTransfers, [](const PeerTransfer& t) { return t.State == "invited"; });
      ASSERT_TRUE(offer);
      ASSERT_EQ(Peer->Command({"ACCEPT", std::to_string(peerTransfers)}).substr(0, 2), "OK");
    } else {
      auto file = Peer->MakeFile(name, static_cast<int64_t>(size), std::to_string(size));
      ASSERT_TRUE(file);
      sha = file->Sha256;
      // Counted before the offer is made; otherwise the new session could already be included and
      // the wait would miss it.
      std::size_t known = Host.FileSessions().size();
      // The last argument tells the peer whether to listen, the opposite of Alice's role. The
      // result is the peer's number for the transfer.
      ASSERT_EQ(Peer->Offer(1, name, !roles.AliceListens), ++peerTransfers);
      fileSession = WaitNewFileSession(known);
      ASSERT_NE(fileSession, 0u);
      // A file service answers with the session's place in the host's list, counted from 1. The
      // newest session is last, so its place equals the length of the list.
      EXPECT_EQ(FileService("Accept", fileSession), static_cast<intptr_t>(Host.FileSessions().size()));
    }
    ASSERT_TRUE(WaitEnded(fileSession));
    // The two sides finish independently, so the peer's end is waited for separately before its
    // result is read.
    auto peer = WaitPeerTransfer(peerTransfers, [](const PeerTransfer& t) { return t.Ended(); });
    ASSERT_TRUE(peer);
    EXPECT_EQ(Int(fileSession, 1006), Completed);
    EXPECT_EQ(peer->State, "completed") << peer->Error;
    // Shows that the intended side really listened; a file can arrive whole with the roles
    // swapped.
    EXPECT_EQ(peer->Listener, !roles.AliceListens);
    EXPECT_EQ(peer->Sha256, sha);
    ExpectAuthCookieHidden(*peer);
    if (!roles.AliceSends) {
      EXPECT_EQ(Sha256Hex(ReadWholeFile(Folder.Downloads() / name)), sha);
    }
    EXPECT_EQ(Int(fileSession, 1003), static_cast<int32_t>(size));
    // The progress gets up to five seconds to reach the size, so the test does not depend on its
    // last write coming before the final state.
    EXPECT_TRUE(Host.RunUntil([&] { return Int(fileSession, 1004) == static_cast<int32_t>(size); }, 5000));
  }
  EXPECT_EQ(Host.FileIO().OpenCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, FileTransferRoles,
                         ::testing::Values(Roles{true, true}, Roles{true, false}, Roles{false, true},
                                           Roles{false, false}),
                         [](const ::testing::TestParamInfo<Roles>& info) {
                           // Test names may hold only letters and digits here and must be unique,
                           // which the four combinations are.
                           return std::string(info.param.AliceSends ? "AliceSends" : "AliceReceives") +
                                  (info.param.AliceListens ? "AndListens" : "AndConnects");
                         });

TEST_F(FileTransfer, AnOfferMadeAndOneReceivedCallTheHostInTheirOrder) {
  uintptr_t chat = ChatWithPeer();
  std::size_t before = Host.Calls().size();
  uintptr_t offered = Offer(chat, UserFile("three.bin", std::string(3000, 'x')));
  ASSERT_NE(offered, 0u);
  // For an offer made, the size is known from the file, so 1004 and 1003 are written before the
  // state turns to offered. The received offer below has them after it.
  EXPECT_EQ(FileCalls(before), (std::vector<std::string>{"Create", "1006=0", "1002=\"three.bin\"", "1005=true",
                                                         "1004=0", "1003=3000", "log", "1006=1"}));
  EXPECT_EQ(Host.Objects().Owner(ObjectKind::FileSession, offered), chat);
  auto invited = WaitPeerTransfer(1, [](const PeerTransfer& t) { return t.State == "invited"; });
  ASSERT_TRUE(invited);
  EXPECT_EQ(invited->Name, "three.bin");
  EXPECT_EQ(invited->Size, 3000);

  ASSERT_TRUE(Peer->MakeFile("five.bin", 5000));
  before = Host.Calls().size();
  ASSERT_EQ(Peer->Offer(1, "five.bin", true), 2);
  // The offer made above still counts as one session, so the wait looks for a second.
  uintptr_t received = WaitNewFileSession(1);
  ASSERT_NE(received, 0u);
  // The wait returns once 1006 is 1, so the two writes that follow it must already be made when
  // the calls are read.
  EXPECT_EQ(FileCalls(before), (std::vector<std::string>{"Create", "1006=0", "1002=\"five.bin\"", "1005=false", "log",
                                                         "1006=1", "1004=0", "1003=5000"}));
}

TEST_F(FileTransfer, AFileTheHostCannotCreateIsCancelledWithCcl) {
  uintptr_t chat = ChatWithPeer();
  ASSERT_NE(chat, 0u);
  // The add-in cannot make its downloads folder: a file is in the way.
  std::filesystem::remove_all(Folder.Downloads());
  std::ofstream(Folder.Downloads()) << "in the way";
  ASSERT_TRUE(Peer->MakeFile("five.bin", 5000));
  ASSERT_EQ(Peer->Offer(1, "five.bin", true), 1);
  uintptr_t fileSession = WaitNewFileSession(0);
  FileService("Accept", fileSession);
  ASSERT_TRUE(WaitEnded(fileSession));
  EXPECT_EQ(Int(fileSession, 1006), Failed);
  auto peer = WaitPeerTransfer(1, [](const PeerTransfer& t) { return t.Ended(); });
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->State, "failed");
  // The state alone does not tell how the transfer ended, so the peer's commands are searched for
  // the CCL itself.
  EXPECT_NE(std::find(peer->Commands.begin(), peer->Commands.end(), "<CCL"), peer->Commands.end())
      << ::testing::PrintToString(peer->Commands) << peer->Error;
}

TEST_F(FileTransfer, CancelRefusesAnOfferOnceAndCloseTakesTheSecondOfThree) {
  ASSERT_NE(ChatWithPeer(), 0u);
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) ASSERT_TRUE(Peer->MakeFile(name, 10));
  std::vector<uintptr_t> offers;
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    ASSERT_EQ(Peer->Offer(1, name, true), static_cast<int>(offers.size()) + 1);
    // The sessions gathered so far are the known ones: 0, 1, then 2. Waiting for each before the
    // next offer keeps offers in the order of the host's list.
    offers.push_back(WaitNewFileSession(offers.size()));
    ASSERT_NE(offers.back(), 0u);
  }

  std::size_t before = Host.Calls().size();
  EXPECT_EQ(FileService("Cancel", offers[0]), 1);
  // The second Cancel still finds the session and returns its place, but adds nothing: the calls
  // checked next hold one log run and one write of 1006.
  EXPECT_EQ(FileService("Cancel", offers[0]), 1);
  EXPECT_EQ(FileCalls(before), (std::vector<std::string>{"log", "1006=3"}));
  auto refused = WaitPeerTransfer(1, [](const PeerTransfer& t) { return t.Ended(); }, 10000);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->State, "peer-cancelled");
  bool timeoutCode = false;
  for (const auto& invitation : refused->Record["invitations"].Items())
    timeoutCode |= invitation["received"]["cancel-code"].String() == "FTTIMEOUT";
  EXPECT_TRUE(timeoutCode);

  before = Host.Calls().size();
  // Closing an unanswered offer returns its place, 2, and makes the host delete the session; no
  // state is written for it first.
  EXPECT_EQ(FileService("Close", offers[1]), 2);
  EXPECT_EQ(FileCalls(before), std::vector<std::string>{"Delete " + std::to_string(offers[1])});
  EXPECT_EQ(Host.FileSessions(), (std::vector<uintptr_t>{offers[0], offers[2]}));
  EXPECT_EQ(FileService("Accept", offers[1]), 0);
  // The third offer has moved up to second place after the deletion, so this returns 2 and not 3.
  // A handle no longer in the list, like handle 0, gives 0.
  EXPECT_EQ(FileService("Close", offers[2]), 2);
  for (const char* service : {"Accept", "Cancel", "Close"}) EXPECT_EQ(FileService(service, 0), 0) << service;
}

TEST_F(FileTransfer, WhatCannotBeOfferedIsRefusedVisibly) {
  uintptr_t chat = ChatWithPeer();
  // No chat of that handle: no file session at all.
  std::size_t before = Host.Calls().size();
  // A handle far beyond the chat just opened, so that it belongs to no session.
  EXPECT_EQ(Offer(chat + 1000, UserFile("x.bin", "x")), 0);
  EXPECT_EQ(FileCalls(before), std::vector<std::string>{});
  EXPECT_TRUE(HasNotice(u"ファイルセッションを開けませんでした。"));

  // A file that cannot be read, or one too large for the protocol, ends as failed.
  uintptr_t missing = Offer(chat, Outbox.Path("missing.bin"));
  // Unlike the unknown chat, a file that cannot be sent does get a session, so the host can show
  // the failure. It has failed by the time the call returns; no waiting is needed.
  ASSERT_NE(missing, 0u);
  EXPECT_EQ(Int(missing, 1006), Failed);
  EXPECT_TRUE(HasNotice(u"送信するファイルを読み込めませんでした。"));
  std::filesystem::path huge = UserFile("huge.bin", "");
  // 2^31 is 2147483648, one more than a signed 32-bit integer can hold, and so the smallest size
  // that must be refused.
  std::filesystem::resize_file(huge, std::uintmax_t(1) << 31);  // sparse: nothing is written
  uintptr_t tooLarge = Offer(chat, huge);
  ASSERT_NE(tooLarge, 0u);
  EXPECT_EQ(Int(tooLarge, 1006), Failed);
  EXPECT_TRUE(HasNotice(u"2GB 以上のファイルは送信できません。"));
  // Gives a stray invitation time to reach the peer; without the pause the next check could pass
  // too early.
  Host.RunFor(300);
  EXPECT_FALSE(Peer->Transfer(1)) << "nothing was offered";
}

TEST_F(FileTransfer, AnInvitationOfAnotherApplicationIsIgnored) {
  ASSERT_NE(ChatWithPeer(), 0u);
  std::size_t before = Host.Calls().size();
  // The file transfer GUID, but in lower case: not a file transfer.
  std::string invitation =
      "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n\r\n"
      "Application-Name: File Transfer\r\nApplication-GUID: {5d3e02ab-6190-11d3-bbbb-00c04f795683}\r\n"
      "Invitation-Command: INVITE\r\nInvitation-Cookie: 77\r\nApplication-File: x.bin\r\n"
      "Application-FileSize: 1\r\nConnectivity: U\r\n\r\n";
  ASSERT_EQ(Peer->Command({"SEND", "1", invitation}).substr(0, 2), "OK");
  // Makes sure the message was really sent before its lack of effect is judged; the pause then
  // leaves Alice time to react wrongly.
  ASSERT_TRUE(WaitReceived(Bob, "^MSG \\d+ U \\d+"));
  Host.RunFor(300);
  EXPECT_TRUE(FileCalls(before).empty());
  EXPECT_TRUE(Host.FileSessions().empty());
  EXPECT_EQ(ReceivedMatching(Alice, "^MSG ").size(), 0u) << "no answer";
}

TEST_F(FileTransfer, CloseAndUnloadWhileSendingStopTheSenderFirst) {
  uintptr_t chat = ChatWithPeer();
  ASSERT_EQ(Peer->Command({"AUTOACCEPT", "on"}).substr(0, 2), "OK");
  // 64 MiB each, so that both transfers are still moving when the first is closed and the host
  // unloads.
  std::string content = RandomBytes(64 << 20, 5);
  uintptr_t first = Offer(chat, UserFile("first.bin", content));
  uintptr_t second = Offer(chat, UserFile("second.bin", content));
  ASSERT_TRUE(WaitState(first, 6) && WaitState(second, 6));
  EXPECT_EQ(FileService("Close", first), 1);
  // Checked straight after Close with no waiting in between: the first file must be closed when
  // the service returns, while the second stays open.
  EXPECT_EQ(Host.FileIO().OpenCount(), 1u);
  EXPECT_EQ(Int(second, 1006), 6) << "the other transfer goes on";
  // The host ends while the second one is sending: its thread ends before the file is closed.
  Host.Unload();
  EXPECT_EQ(Host.FileIO().OpenCount(), 0u);
  EXPECT_EQ(Host.Errors(), std::vector<std::string>{});
}

TEST_F(FileTransfer, ClosingTheChatEndsItsOpenOffersButNotATransferUnderWay) {
  uintptr_t chat = ChatWithPeer();
  // Big enough to be still under way when the chat closes, while the small offer is left
  // unanswered.
  ASSERT_TRUE(Peer->MakeFile("big.bin", 64 << 20));
  ASSERT_TRUE(Peer->MakeFile("small.bin", 10));
  ASSERT_EQ(Peer->Offer(1, "big.bin", true), 1);
  uintptr_t underWay = WaitNewFileSession(0);
  FileService("Accept", underWay);
  ASSERT_TRUE(WaitState(underWay, 6));
  ASSERT_EQ(Peer->Offer(1, "small.bin", true), 2);
  uintptr_t open = WaitNewFileSession(1);
  ASSERT_NE(open, 0u);
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Session/Close", chat, 0), 1);
  // The state is read at once, so closing the chat has to cancel the open offer before it returns.
  EXPECT_EQ(Int(open, 1006), Cancelled) << "nothing can answer it any more";
  // The file data has a connection of its own, apart from the chat, so this transfer can run to
  // its end.
  ASSERT_TRUE(WaitEnded(underWay));
  EXPECT_EQ(Int(underWay, 1006), Completed);
  EXPECT_EQ(FileService("Accept", open), 2) << "still in the list until the host closes it";
  EXPECT_EQ(Int(open, 1006), Cancelled);
}

// Two accounts of the plug-in in one host: a file each way, and with both forced to connect,
// nobody listens and the offer is cancelled.
TEST_F(FileTransfer, TwoAccountsOfThePluginSendFilesBothWays) {
  Start();
  uintptr_t alice = SignIn(Alice, "secret");
  uintptr_t bob = SignIn(Bob, "hunter2");
  // Alice must see Bob online before she opens a chat with him.
  ASSERT_TRUE(WaitStatus(alice, Bob, 1));
  uintptr_t aliceChat = OpenChat(alice);
  uintptr_t bobChat = WaitShownChat(bob);
  ASSERT_NE(bobChat, 0u);
  // From is the sender's chat, not the account's connection; it is also compared with the
  // receiver's owner below.
  struct Send {
    uintptr_t From;
    std::size_t Size;
  };
  for (Send send : {Send{aliceChat, std::size_t(64) << 20}, Send{bobChat, 5000}, Send{aliceChat, 0}}) {
    SCOPED_TRACE(send.Size);
    std::string name = "twin" + std::to_string(send.Size) + ".bin";
    std::string content = RandomBytes(send.Size, 11);
    std::size_t known = Host.FileSessions().size();
    uintptr_t sending = Offer(send.From, UserFile(name, content));
    ASSERT_NE(sending, 0u);
    // Both accounts live in one host, so the offer itself already added a session. The first round
    // starts with 0 known, has 1 after the offer, and waits for the list to pass that.
    uintptr_t receiving = WaitNewFileSession(known + 1);
    ASSERT_NE(receiving, 0u);
    EXPECT_NE(Host.Objects().Owner(ObjectKind::FileSession, receiving), send.From);
    FileService("Accept", receiving);
    ASSERT_TRUE(WaitEnded(sending) && WaitEnded(receiving));
    EXPECT_EQ(Int(sending, 1006), Completed);
    EXPECT_EQ(Int(receiving, 1006), Completed);
    // Compared as a bool so that a mismatch does not print 64 MiB of bytes.
    EXPECT_TRUE(ReadWholeFile(Folder.Downloads() / name) == content);
    EXPECT_EQ(Int(receiving, 1004), static_cast<int32_t>(send.Size));
  }
  EXPECT_EQ(Host.FileIO().OpenCount(), 0u);
}

// Today's servers may leave ClientIP out of the profile: the listener announces the address of
// this computer's name instead, and each side sends its own ACCEPT once, not one in answer to each
// of the other's for ever.
TEST_F(FileTransfer, TwoAccountsOfThePluginWithoutAClientIPSendAFile) {
  // The test dials that address: only a loopback one.
  std::string local = platform::LocalIPv4Address();
  if (local.rfind("127.", 0) != 0) GTEST_SKIP() << "this computer's name has no loopback address: " << local;
  // Puts a profile with a null ClientIP before each "mail" key of the demo accounts. It has to
  // happen before Start, which brings up the server with them.
  Accounts = std::regex_replace(testing_server::DemoAccounts(), std::regex("\"mail\": "),
                                "\"profile\": {\"ClientIP\": null}, \"mail\": ");
  Start();
  uintptr_t alice = SignIn(Alice, "secret");
  SignIn(Bob, "hunter2");
  ASSERT_TRUE(WaitStatus(alice, Bob, 1));
  uintptr_t chat = OpenChat(alice);
  std::string content = RandomBytes(5000, 3);
  uintptr_t sending = Offer(chat, UserFile("twin.bin", content));
  ASSERT_NE(sending, 0u);
  uintptr_t receiving = WaitNewFileSession(1);
  ASSERT_NE(receiving, 0u);
  FileService("Accept", receiving);
  // Kept to 15 seconds so that a transfer stuck in an exchange of ACCEPTs fails soon.
  ASSERT_TRUE(WaitEnded(sending, 15000) && WaitEnded(receiving, 15000));
  EXPECT_EQ(Int(sending, 1006), Completed);
  EXPECT_EQ(Int(receiving, 1006), Completed);
  EXPECT_TRUE(ReadWholeFile(Folder.Downloads() / "twin.bin") == content);
  std::vector<std::string> log = Host.LogLines();
  // Both accounts write to the same log, so two lines mean one ACCEPT from each side.
  EXPECT_EQ(std::count(log.begin(), log.end(), "F>>\tSendAcceptMessage"), 2);
  EXPECT_NE(std::find(log.begin(), log.end(), "F>>\tIP-Address = " + local), log.end());
}

TEST_F(FileTransfer, TwoAccountsBothForcedToConnectCannotAgree) {
  // Both accounts run under the same settings, so one line forces the two of them.
  Start({}, "[FTP]\nForceClient=1\n");
  uintptr_t alice = SignIn(Alice, "secret");
  SignIn(Bob, "hunter2");
  ASSERT_TRUE(WaitStatus(alice, Bob, 1));
  uintptr_t chat = OpenChat(alice);
  uintptr_t sending = Offer(chat, UserFile("a.bin", "abc"));
  ASSERT_NE(sending, 0u);
  // Nobody calls Accept or Cancel here: the receiving side cancels by itself, and the sender sees
  // it as a cancel by the peer.
  ASSERT_TRUE(WaitState(sending, PeerCancelled));
  std::vector<uintptr_t> all = Host.FileSessions();
  ASSERT_EQ(all.size(), 2u);
  // The sender's session was created first, so the second is Bob's. His needs no wait, since Alice
  // learns of the cancel only after he has made it.
  EXPECT_EQ(Int(all[1], 1006), Cancelled);
}

}  // namespace
}  // namespace kivhost
