// The invitation phase of a transfer: the messages each role sends, who listens, and what
// CANCEL does in each state.
#include <gtest/gtest.h>

#include <regex>

#include "FileSessionFixture.h"
#include "LoopbackPeer.h"
#include "platform/Resolver.h"

using namespace testing_support;
using State = TMsnFileSessionState;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(FileSessionTest, SendInviteOffersTheFileListeningUnlessForcedToConnect) {
  // A new session for each pass, because an invitation goes out only from the New state. Without
  // ForceClient the sender listens and says U; with it the sender will not listen and says N.
  for (bool forceClient : {false, true}) {
    TTransferRecord record;
    TMsnFileSession transfer;
    Prepare(transfer, record);
    MsnConfig.ForceClient = forceClient;
    Offer(transfer, std::string(5000, 'x'));
    std::string expected = std::string(InvitationHead) +
                           "Application-Name: File Transfer\r\n"
                           "Application-GUID: {5D3E02AB-6190-11d3-BBBB-00C04F795683}\r\n"
                           "Invitation-Command: INVITE\r\n"
                           "Invitation-Cookie: " + transfer.Cookie + "\r\n"
                           "Application-File: report.pdf\r\n"
                           "Application-FileSize: 5000\r\n"
                           "Connectivity: " + (forceClient ? "N" : "U") + "\r\n\r\n";
    ASSERT_EQ(record.Messages, std::vector<std::string>{expected});
    EXPECT_EQ(record.States, std::vector<State>{State::Inviting});
    EXPECT_TRUE(transfer.IsSender);
    EXPECT_EQ(transfer.IsListener, !forceClient);
    // The log entry is the message without its last CRLF: expected ends in two of them, and
    // dropping two characters leaves one.
    EXPECT_EQ(record.Log.back(), "F>>\t" + expected.substr(0, expected.size() - 2));
  }
}

TEST_F(FileSessionTest, SendInviteOutsideNewDrawsACookieButSendsNothing) {
  Offer(Transfer, "abc");
  std::string first = Transfer.Cookie;
  // The session is already Inviting, so this call replaces the cookie but adds no message; the
  // count stays at the one from Offer.
  Transfer.SendInvite();
  EXPECT_EQ(Record.Messages.size(), 1u);
  EXPECT_NE(Transfer.Cookie, first);

  // This session never went through Prepare and has no chat to send on, so it must stay in New
  // rather than claim to be inviting.
  TMsnFileSession withoutChat;
  withoutChat.SendInvite();
  EXPECT_EQ(withoutChat.State, State::New);
}

TEST_F(FileSessionTest, CookiesAreFreshDecimalDrawsBelowTheLimit) {
  // Either a lone 0 or up to ten digits without a leading zero. Ten digits can exceed 32 bits,
  // which is why the limit below is checked with stoll.
  const std::regex decimal("0|[1-9][0-9]{0,9}");
  std::vector<std::string> drawn;
  for (int i = 0; i < 200; ++i) {
    Transfer.NewInvitation();
    Transfer.NewAuthCookie();
    for (const std::string& cookie : {Transfer.Cookie, Transfer.AuthCookie}) {
      ASSERT_TRUE(std::regex_match(cookie, decimal)) << cookie;
      EXPECT_LE(std::stoll(cookie), 2147483646LL);
      drawn.push_back(cookie);
    }
  }
  // std::unique drops only neighbouring duplicates, hence the sort. The 200 rounds give 400
  // cookies, of which at least 391 must differ; a few chance repeats among random draws do not
  // fail the test.
  std::sort(drawn.begin(), drawn.end());
  EXPECT_GT(std::unique(drawn.begin(), drawn.end()) - drawn.begin(), 390);
  EXPECT_EQ(Transfer.ApplicationGuid, FileTransferGuid);
}

TEST_F(FileSessionTest, AnInviteIsTakenOnceWithASafeFileName) {
  // The offered name carries folders that would lead out of the download folder; only the part
  // after the last backslash may remain as FileName.
  Transfer.HandleInvitation(ParseHeaders(Invite("1234", "U", "..\\..\\Startup\\evil.exe", "5000")));
  EXPECT_EQ(Transfer.State, State::Invited);
  EXPECT_FALSE(Transfer.IsSender);
  EXPECT_FALSE(Transfer.IsListener);
  EXPECT_EQ(Transfer.Cookie, "1234");
  EXPECT_EQ(Transfer.FileName, "evil.exe");
  EXPECT_EQ(Transfer.FileSize, 5000);
  EXPECT_EQ(Record.Progress.size(), 1u);
  EXPECT_TRUE(Contains(Record.AllLog(), "F<<\tInvitation-Command=INVITE\n"));

  // The session has left New, so a second INVITE changes neither cookie nor name, records no
  // further state and gets no answer.
  Transfer.HandleInvitation(ParseHeaders(Invite("999", "N", "other.txt", "7")));
  EXPECT_EQ(Transfer.Cookie, "1234");
  EXPECT_EQ(Transfer.FileName, "evil.exe");
  EXPECT_EQ(Record.States, std::vector<State>{State::Invited});
  EXPECT_TRUE(Record.Messages.empty());
}

TEST_F(FileSessionTest, AnOfferOfTwoGigabytesOrANonNumberKeepsTheSize) {
  // 2147483648 is 2^31, one more than a signed 32-bit size can hold, and the twenty-digit number
  // does not fit 64 bits either. The other two are a hexadecimal notation and a negative size.
  // Each leaves FileSize at its initial 0.
  for (const char* size : {"2147483648", "99999999999999999999", "$100", "-1"}) {
    TTransferRecord record;
    TMsnFileSession transfer;
    Prepare(transfer, record);
    transfer.HandleInvitation(ParseHeaders(Invite("1", "U", "a.bin", size)));
    EXPECT_EQ(transfer.FileSize, 0) << size;
  }
}

TEST_F(FileSessionTest, AConnectingReceiverAcceptsWithoutAddressAndWaits) {
  // The sender's U means that it can listen, so this side plans to connect. It cannot do so before
  // the sender's own ACCEPT brings an address, which is why no socket exists yet and the state
  // stops at Accepting.
  Transfer.HandleInvitation(ParseHeaders(Invite("1234", "U")));
  Transfer.Accept();
  std::string expected = std::string(InvitationHead) +
                         "Invitation-Command: ACCEPT\r\n"
                         "Invitation-Cookie: 1234\r\n"
                         "Launch-Application: FALSE\r\n"
                         "Request-Data: IP-Address:\r\n"
                         "Sender-Connect: FALSE\r\n\r\n";
  EXPECT_EQ(Record.Messages, std::vector<std::string>{expected});
  EXPECT_EQ(Record.States, (std::vector<State>{State::Invited, State::Accepting}));
  EXPECT_EQ(Transfer.ServerSocket, nullptr);
  EXPECT_EQ(Transfer.ClientSocket, nullptr);
}

TEST_F(FileSessionTest, AListeningReceiverAnnouncesWhereItListensAndHidesTheAuthCookie) {
  AcceptAsListener(Transfer, "1234");
  ASSERT_EQ(Record.Messages.size(), 1u);
  ASSERT_NE(Transfer.ServerSocket, nullptr);
  EXPECT_TRUE(Transfer.ServerSocket->Listening());
  // The port announced to the peer is read from Port, so it must be the one the socket is really
  // bound to.
  EXPECT_EQ(Transfer.ServerSocket->ListeningPort(), Transfer.Port);
  std::string expected = std::string(InvitationHead) +
                         "Invitation-Command: ACCEPT\r\n"
                         "Invitation-Cookie: 1234\r\n"
                         "Launch-Application: FALSE\r\n"
                         "Request-Data: IP-Address:\r\n"
                         "IP-Address: 127.0.0.1\r\n"
                         "Port: " + std::to_string(Transfer.Port) + "\r\n"
                         "AuthCookie: " + Transfer.AuthCookie + "\r\n"
                         "Sender-Connect: TRUE\r\n\r\n";
  EXPECT_EQ(Record.Messages[0], expected);
  // The order matters: the listener is opened after Accepting, and Waiting comes once it stands
  // and the peer can be told where to connect.
  EXPECT_EQ(Record.States, (std::vector<State>{State::Invited, State::Accepting, State::Opening, State::Waiting}));
  std::string log = Record.AllLog();
  // An empty AuthCookie would be found in any text, so this also fails if no cookie was drawn.
  EXPECT_FALSE(Contains(log, Transfer.AuthCookie)) << log;
  // The log shows the ACCEPT twice, as single fields and as the whole message, and the cookie has
  // to be masked in both forms.
  EXPECT_TRUE(Contains(log, "F>>\tAuthCookie = (hidden)\n"));
  EXPECT_TRUE(Contains(log, "F>>\tIP-Address = 127.0.0.1\n"));
  EXPECT_TRUE(Contains(log, "AuthCookie: (hidden)\r\n"));
}

TEST_F(FileSessionTest, AForcedClientRefusesToListen) {
  MsnConfig.ForceClient = true;
  // N says that the sender cannot listen, so this side would have to, which ForceClient rules out.
  // The CANCEL goes out while the INVITE is handled, without waiting for Accept to be called.
  Transfer.HandleInvitation(ParseHeaders(Invite("77", "N")));
  ASSERT_EQ(Record.Messages.size(), 1u);
  EXPECT_EQ(Record.Messages[0], std::string(InvitationHead) + CancelMessage("77", "FTTIMEOUT") + "\r\n");
  EXPECT_EQ(Record.States, (std::vector<State>{State::Invited, State::Cancelled}));
}

TEST_F(FileSessionTest, ClashingRolesAreAnsweredByCancel) {
  Offer(Transfer, "abc");  // listens
  // The ACCEPT names a port and says TRUE, as a listening receiver's does, while this sender
  // listens already. With two listeners nobody would connect, so the sender cancels.
  Transfer.HandleInvitation(ParseHeaders(AcceptWithAddress(Transfer.Cookie, 7000, "5", "TRUE")));
  ASSERT_EQ(Record.Messages.size(), 2u);
  EXPECT_TRUE(Contains(Record.Messages[1], "Invitation-Command: CANCEL\r\n"));
  EXPECT_TRUE(Contains(Record.Messages[1], "Cancel-Code: FTTIMEOUT\r\n"));
  EXPECT_EQ(Transfer.State, State::Cancelled);
}

TEST_F(FileSessionTest, AListeningSenderAnswersAnAcceptWithoutAddressWithItsOwn) {
  Offer(Transfer, "abc");
  // The receiver gave no address, so the sender opens its listener now and sends its address, port
  // and cookie. Sender-Connect is FALSE because the receiver is the one to connect.
  Transfer.HandleInvitation(ParseHeaders(AcceptWithoutAddress(Transfer.Cookie)));
  ASSERT_EQ(Record.Messages.size(), 2u);
  EXPECT_TRUE(Contains(Record.Messages[1], "IP-Address: 127.0.0.1\r\nPort: " + std::to_string(Transfer.Port) +
                                               "\r\nAuthCookie: " + Transfer.AuthCookie + "\r\nSender-Connect: FALSE\r\n"));
  EXPECT_EQ(Record.States, (std::vector<State>{State::Inviting, State::Accepting, State::Opening, State::Waiting}));
}

TEST_F(FileSessionTest, CancelReceivedEndsTheInvitationPhaseOnly) {
  Offer(Transfer, "abc");
  Transfer.HandleInvitation(ParseHeaders(CancelMessage(Transfer.Cookie, "REJECT")));
  EXPECT_EQ(Transfer.State, State::PeerCancelled);
  // An ACCEPT arriving after the peer's CANCEL must not bring the transfer back.
  Transfer.HandleInvitation(ParseHeaders(AcceptWithoutAddress(Transfer.Cookie)));
  EXPECT_EQ(Transfer.State, State::PeerCancelled);  // final

  TTransferRecord record;
  TMsnFileSession listening;
  Prepare(listening, record);
  AcceptAsListener(listening, "5");
  ASSERT_EQ(listening.State, State::Waiting);
  // Once a listener is Waiting, a CANCEL in the chat no longer ends the transfer: the state stays
  // and the socket goes on listening.
  listening.HandleInvitation(ParseHeaders(CancelMessage("5", "FAIL")));
  EXPECT_EQ(listening.State, State::Waiting);
  EXPECT_TRUE(listening.ServerSocket->Listening());
}

TEST_F(FileSessionTest, CancelRefusesOnceAndStopsAnOpenAttemptWithOrWithoutItsChat) {
  Transfer.HandleInvitation(ParseHeaders(Invite("31", "U")));
  Transfer.Cancel(MsnCancelCode::Timeout);
  EXPECT_EQ(Record.Messages, std::vector<std::string>{std::string(InvitationHead) + CancelMessage("31", "FTTIMEOUT") + "\r\n"});
  EXPECT_EQ(Transfer.State, State::Cancelled);
  // The state is already Cancelled, so this call sends no second CANCEL and records no second
  // state.
  Transfer.Cancel(MsnCancelCode::Timeout);
  EXPECT_EQ(Record.Messages.size(), 1u);
  EXPECT_EQ(Record.States, (std::vector<State>{State::Invited, State::Cancelled}));

  // A listener stops, also when its chat has closed meanwhile, which leaves nothing to carry a
  // CANCEL.
  for (bool withChat : {true, false}) {
    TTransferRecord record;
    TMsnFileSession listening;
    Prepare(listening, record);
    AcceptAsListener(listening, "5");
    ASSERT_EQ(listening.State, State::Waiting);
    // The chat is taken away only after the ACCEPT went out, which is why one message is still
    // counted in that case.
    if (!withChat) listening.Session = nullptr;
    listening.Cancel(MsnCancelCode::Timeout);
    EXPECT_EQ(listening.State, State::Cancelled) << withChat;
    EXPECT_FALSE(listening.ServerSocket->Listening()) << withChat;
    EXPECT_EQ(record.Messages.size(), withChat ? 2u : 1u) << "the ACCEPT, and the CANCEL when there is a chat";
  }
}

TEST_F(FileSessionTest, AListenerAnnouncesItsHostAddressWithUseLocalIPOrWhenTheServerNamesNone) {
  // The machine's own address is only compared with the resolver's answer, never dialled.
  const std::string local = platform::LocalIPv4Address();
  if (local.empty()) GTEST_SKIP() << "this computer's name has no address";
  struct Case {
    bool UseLocalIP;
    const char* ClientIP;
    std::string Announced;
  } cases[] = {{true, "127.0.0.1", local}, {false, "", local}, {false, "192.0.2.7", "192.0.2.7"}};
  // UseLocalIP wins over the address the server named; without it the server's address is
  // announced as it came, even though this computer need not own it; an empty one falls back to
  // the local address.
  for (const Case& c : cases) {
    MsnConfig.UseLocalIP = c.UseLocalIP;
    TTransferRecord record;
    TMsnFileSession transfer;
    Prepare(transfer, record);
    transfer.User.Profile.ClientIP = c.ClientIP;
    AcceptAsListener(transfer, "8");
    EXPECT_EQ(transfer.IPAddress, c.Announced) << c.ClientIP;
    EXPECT_TRUE(Contains(record.Messages.at(0), "IP-Address: " + c.Announced + "\r\n")) << c.ClientIP;
    EXPECT_EQ(transfer.State, State::Waiting) << c.ClientIP;
  }
}

// Run by ctest where this computer's name has no address (tests/CMakeLists.txt, which sets
// MSNP8_NO_ADDRESS); skipped elsewhere.
TEST_F(FileSessionTest, AListenerWithNoAddressAtAllFailsVisiblyAndTellsThePeer) {
  if (!platform::LocalIPv4Address().empty()) {
    // With the variable set, the environment is meant to have no address. Failing here keeps a
    // broken set-up from passing as a mere skip.
    if (std::getenv("MSNP8_NO_ADDRESS")) FAIL() << "the name resolves: " << platform::LocalIPv4Address();
    GTEST_SKIP() << "this computer's name has an address";
  }
  std::vector<TMsnFileFailure> failures;
  Transfer.OnFailure = [&](TMsnFileSession&, TMsnFileFailure why) { failures.push_back(why); };
  // With neither a server-named address nor a local one, nothing can be announced. The transfer
  // fails before Opening, so no listener is left, and the only message is the CANCEL, without an
  // ACCEPT before it.
  Transfer.User.Profile.ClientIP.clear();
  AcceptAsListener(Transfer, "9");
  EXPECT_EQ(Record.Messages, std::vector<std::string>{std::string(InvitationHead) + CancelMessage("9", "FAIL") + "\r\n"});
  EXPECT_EQ(Record.States, (std::vector<State>{State::Invited, State::Accepting, State::Failed}));
  EXPECT_EQ(failures, std::vector<TMsnFileFailure>{TMsnFileFailure::NoAddress});
  EXPECT_TRUE(!Transfer.ServerSocket || !Transfer.ServerSocket->Listening());
}

// Two sides that each lack the other's address would answer each other's ACCEPT for ever: each
// sends its own once.
TEST_F(FileSessionTest, ATransferSendsItsOwnAcceptOnce) {
  Transfer.HandleInvitation(ParseHeaders(Invite("12", "U")));
  Transfer.Accept();
  // Each of these lacks an address and would call for an answer, but the ACCEPT sent above was
  // this side's only one, so the session stays in Accepting.
  for (int i = 0; i < 3; ++i) Transfer.HandleInvitation(ParseHeaders(AcceptWithoutAddress("12")));
  EXPECT_EQ(Record.Messages.size(), 1u);
  EXPECT_EQ(Transfer.State, State::Accepting);
}

// The peer's ACCEPT is dialled and its cookie sent as they came: only a host's dotted-quad address,
// and a cookie that cannot break the USR line, are taken; anything else fails the transfer.
TEST_F(FileSessionTest, AnAcceptNamingNoHostOrABadCookieFailsTheTransfer) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.0.0.0", "42"},        {"255.255.255.255", "42"}, {"224.0.0.1", "42"},   {"239.255.255.250", "42"},
      {"127.0.0.1.5", "42"},    {"127.1", "42"},           {"localhost", "42"},   {"127.0.0.1 ", "42"},
      {"127.0.0.1", "1\x1b[2J\x07"}, {"127.0.0.1", "4 2"},     {"127.0.0.1", "4\x7F"},
  };
  for (const auto& [address, cookie] : cases) {
    TTransferRecord record;
    TMsnFileSession transfer;
    Prepare(transfer, record);
    transfer.HandleInvitation(ParseHeaders(Invite("21", "U")));
    transfer.Accept();
    transfer.HandleInvitation(ParseHeaders("Invitation-Command: ACCEPT\r\nInvitation-Cookie: 21\r\nIP-Address: " +
                                           std::string(address) + "\r\nPort: 6891\r\nAuthCookie: " + cookie +
                                           "\r\nSender-Connect: FALSE\r\n"));
    EXPECT_EQ(transfer.State, State::Failed) << address << " " << cookie;
    // The check comes before dialling: no client socket may have been created. The two messages
    // are this side's ACCEPT and then the CANCEL.
    EXPECT_EQ(transfer.ClientSocket, nullptr) << address << " " << cookie;
    ASSERT_EQ(record.Messages.size(), 2u) << address << " " << cookie;
    EXPECT_TRUE(Contains(record.Messages[1], "Cancel-Code: FAIL\r\n"));
  }
}

TEST_F(FileSessionTest, ATakenPortMovesTheListenerToTheNextFreeOne) {
  ScriptedPeer taken;  // listens on a port of the system's choice
  TTransferRecord record;
  TMsnFileSession second;
  Prepare(second, record);
  for (TMsnFileSession* transfer : {&Transfer, &second}) {
    transfer->HandleInvitation(ParseHeaders(Invite("1", "N")));
    // Both sessions start from the occupied port, set before Accept because that call opens the
    // listener. With 50000 taken, the first moves to 50001 or higher, and the second must pass
    // that one too, since the first still listens.
    transfer->Port = taken.Port();
    transfer->Accept();
    ASSERT_EQ(transfer->State, State::Waiting);
  }
  EXPECT_GT(Transfer.Port, taken.Port());
  EXPECT_GT(second.Port, Transfer.Port);
  // The peer must be given the port reached in the end, not the one first tried.
  EXPECT_TRUE(Contains(record.Messages.at(0), "Port: " + std::to_string(second.Port) + "\r\n"));
  EXPECT_EQ(second.ServerSocket->ListeningPort(), second.Port);
}

TEST_F(FileSessionTest, NoPortToListenOnFailsWithANoticeAndTellsThePeer) {
  // The last port has no next one; it is held by the test (or by somebody else).
  PeerSocket holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in last = Loopback(65535);
  // Bound on all local addresses, so that the port is taken whichever address the listener would
  // use.
  last.sin_addr.s_addr = htonl(INADDR_ANY);
  ::bind(holder, reinterpret_cast<sockaddr*>(&last), sizeof last);
  ::listen(holder, 1);
  Transfer.HandleInvitation(ParseHeaders(Invite("3", "N")));
  Transfer.Port = 65535;
  Transfer.Accept();
  // Released only after Accept has made its attempt; closed earlier, the port would be free and
  // the listener would start.
  CloseSocket(holder);
  EXPECT_EQ(Transfer.State, State::Failed);
  // 10048 is the Winsock code for an address already in use; it is reported once, since after
  // 65535 there is no further port to try.
  EXPECT_EQ(Record.Errors, (std::vector<std::pair<int, int>>{{1, 10048}}));
  ASSERT_EQ(Record.Messages.size(), 1u);
  EXPECT_TRUE(Contains(Record.Messages[0], "Cancel-Code: FAIL\r\n"));
  // Opening is recorded only for a listener that could be opened, so a failed attempt goes to
  // Failed without passing through it.
  EXPECT_EQ(std::count(Record.States.begin(), Record.States.end(), State::Opening), 0);
}
