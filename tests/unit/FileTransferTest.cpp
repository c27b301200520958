// The data phase of a transfer over real loopback connections: against a scripted peer in either
// role, and between two transfers of our own for each pair of ForceClient settings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "FileSessionFixture.h"
#include "LoopbackPeer.h"
#include "MsnftpBlockStream.h"
#include "filetransfer/MsnftpFraming.h"
#include "platform/MainThread.h"

using namespace testing_support;
using State = TMsnFileSessionState;

namespace {

// Runs transfers over loopback sockets: the test thread runs the main loop that moves a transfer
// along, while a scripted peer speaks the other end of MSNFTP on its own thread. Control goes from
// the invitations, which settle who listens, through the VER, USR, FIL and TFR exchange to the
// data and a closing BYE or CCL. What a script stores is read after the peer has been joined, or
// is signalled through an atomic. Transfers in one test share the fake file table and the global
// MsnConfig, so rounds that move file data reset the table first.
std::string RandomBytes(std::size_t size, unsigned seed = 5) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Cancelled and PeerCancelled do not count: a transfer given up at the invitation stage ends in
// those, so a test that expects them has to wait for the state itself.
bool Ended(const TMsnFileSession& transfer) {
  return transfer.State == State::Completed || transfer.State == State::Failed;
}

// The first two helpers run on the test thread and move Transfer through its invitations. The
// Negotiate helpers run inside a peer's script, so what they read, such as AuthCookie, must be set
// before the peer is started.
class FileTransferTest : public FileSessionTest {
 protected:
  // This side receives and connects to the peer, which listens and sends.
  void ReceiveFrom(const ScriptedPeer& peer, const std::string& size = "5000") {
    // The cookie 11 has to be the same in the offer and in the later ACCEPT, since it is what ties
    // the two invitations together.
    Transfer.HandleInvitation(ParseHeaders(Invite("11", "U", "report.pdf", size)));
    Transfer.Accept();
    // 4242 is the auth cookie the transfer must show in its USR line, and NegotiateAsSender
    // expects exactly that number.
    Transfer.HandleInvitation(ParseHeaders(AcceptWithAddress("11", peer.Port(), "4242", "FALSE")));
  }
  // This side sends content and listens; the peer will connect to Transfer.Port.
  void SendListening(const std::string& content) {
    // Offer must come first: the answer below has to carry the cookie of the invitation just sent.
    // Once the state is Waiting, Transfer.Port and Transfer.AuthCookie can be given to a
    // connecting peer.
    Offer(Transfer, content);
    Transfer.HandleInvitation(ParseHeaders(AcceptWithoutAddress(Transfer.Cookie)));
    ASSERT_EQ(Transfer.State, State::Waiting);
  }
  // The receiver's side of the exchange up to TFR.
  void NegotiateAsReceiver(PeerStream& stream, const std::string& size) {
    // The receiver speaks first, so this script writes its VER before it reads one;
    // NegotiateAsSender below does the reverse.
    stream.Write("VER MSNFTP\r\n");
    EXPECT_EQ(stream.ReadThrough("\r\n"), "VER MSNFTP\r\n");
    stream.Write("USR alice@example.com " + AuthCookie + "\r\n");
    EXPECT_EQ(stream.ReadThrough("\r\n"), "FIL " + size + "\r\n");
    stream.Write("TFR\r\n");
  }
  // The sender's side of the exchange up to TFR.
  void NegotiateAsSender(PeerStream& stream, const std::string& size) {
    EXPECT_EQ(stream.ReadThrough("\r\n"), "VER MSNFTP\r\n");
    stream.Write("VER MSNFTP\r\n");
    EXPECT_EQ(stream.ReadThrough("\r\n"), "USR bob@example.com 4242\r\n");
    // The reply is left for the caller to read, because a receiver that cannot take the file
    // answers CCL here instead of TFR.
    stream.Write("FIL " + size + "\r\n");
  }
  bool RunUntilEnded() { return RunLoopUntil([&] { return Ended(Transfer); }, 20000); }

  std::string AuthCookie;  // the sender's, read when it starts listening
};

}  // namespace

TEST_F(FileTransferTest, TheReceiverTakesTheFileHoweverTheBytesArrive) {
  const std::string data = RandomBytes(5000);
  // Each block is a 3-byte header and up to 2045 bytes of data, so 5000 bytes become blocks of
  // 2045, 2045 and 910, or 5009 bytes on the wire.
  const std::string stream = BlockStream(data);
  enum Cut { OneBlockPerWrite, TwoBlocksInOneWrite, HeadersSplit, CommandsSplitAndJoined };
  for (Cut cut : {OneBlockPerWrite, TwoBlocksInOneWrite, HeadersSplit, CommandsSplitAndJoined}) {
    Files.Reset();
    TTransferRecord record;
    auto transfer = std::make_unique<TMsnFileSession>();
    Prepare(*transfer, record);
    ScriptedPeer peer;
    std::string bye;
    peer.Run([&](PeerStream& s) {
      EXPECT_EQ(s.ReadThrough("\r\n"), "VER MSNFTP\r\n");
      if (cut == CommandsSplitAndJoined) {
        s.WriteByteByByte("VER MSNFTP\r\n");
      } else {
        s.Write("VER MSNFTP\r\n");
      }
      EXPECT_EQ(s.ReadThrough("\r\n"), "USR bob@example.com 4242\r\n");
      if (cut == CommandsSplitAndJoined) {
        // The command and the first blocks in one write.
        s.Write("FIL 5000\r\n" + stream.substr(0, 2100));
        // The write above carried 2100 bytes of the stream: the first block of 2048, then the
        // second block's header and 49 bytes of its data. The receiver must keep what came in
        // behind FIL, or the file would lack its beginning.
        EXPECT_EQ(s.ReadThrough("\r\n"), "TFR\r\n");
        s.Write(stream.substr(2100));
      } else {
        s.Write("FIL 5000\r\n");
        EXPECT_EQ(s.ReadThrough("\r\n"), "TFR\r\n");
        for (std::size_t at = 0; at < stream.size();) {
          // HeadersSplit sends 1 byte at each block boundary and then 2047, for example at 0, 1,
          // 2048 and 2049, so each 3-byte header is cut after its first byte.
          std::size_t size = cut == OneBlockPerWrite ? 2048 : cut == TwoBlocksInOneWrite ? 4096 : at % 2048 == 0 ? 1 : 2047;
          s.Write(stream.substr(at, size));
          // The pause gives the receiver time to read each piece separately; without it the system
          // could join the writes and the cuts would test nothing.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          at += size;
        }
      }
      bye = s.ReadThrough("\r\n");
      // The receiver closes the connection itself once it has sent BYE.
      EXPECT_TRUE(s.SeesEnd());
    });
    transfer->HandleInvitation(ParseHeaders(Invite("11", "U")));
    transfer->Accept();
    transfer->HandleInvitation(ParseHeaders(AcceptWithAddress("11", peer.Port(), "4242", "FALSE")));
    ASSERT_TRUE(RunLoopUntil([&] { return Ended(*transfer); }, 20000)) << cut;
    // The script writes bye on the peer's thread, so it may be read only after the join.
    peer.Join();
    EXPECT_EQ(transfer->State, State::Completed) << cut;
    EXPECT_EQ(bye, "BYE 16777989\r\n");
    // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of random bytes.
    EXPECT_TRUE(Files.Written("report.pdf") == data) << cut;
    EXPECT_EQ(Files.OpenFiles(), 0);
    EXPECT_EQ(record.Progress.back(), std::make_pair(5000, 5000));
    // The whole path is compared, so a state that is skipped, repeated or reported out of order
    // fails the test even if the file arrives.
    EXPECT_EQ(record.States, (std::vector<State>{State::Invited, State::Accepting, State::Opening, State::Waiting,
                                                 State::Negotiating, State::Receiving, State::Completed}));
    std::string log = record.AllLog();
    // The auth cookie admits a connection to the file, so the log has to show the USR line with
    // the cookie replaced.
    EXPECT_EQ(log.find("4242"), std::string::npos) << log;
    EXPECT_NE(log.find("F>>\tUSR bob@example.com (hidden)\r\n"), std::string::npos) << log;
  }
}

TEST_F(FileTransferTest, AnEmptyFileEndsWithTheEndOfDataBlock) {
  ScriptedPeer peer;
  std::string bye;
  peer.Run([&](PeerStream& s) {
    NegotiateAsSender(s, "0");
    EXPECT_EQ(s.ReadThrough("\r\n"), "TFR\r\n");
    // A file of 0 bytes has no data block to finish on, so this block is what tells the receiver
    // that the file is complete.
    s.Write(std::string(MsnftpEndOfData));
    bye = s.ReadThrough("\r\n");
  });
  ReceiveFrom(peer, "0");
  ASSERT_TRUE(RunUntilEnded());
  peer.Join();
  EXPECT_EQ(Transfer.State, State::Completed);
  EXPECT_EQ(bye, "BYE 16777989\r\n");
  // The name list shows that the empty file really was created, which its empty contents alone
  // might not tell.
  EXPECT_EQ(Files.CreatedNames(), std::vector<std::string>{"report.pdf"});
  EXPECT_EQ(Files.Written("report.pdf"), "");
}

TEST_F(FileTransferTest, TheReceiverWantsExactlyMsnftpInVer) {
  // Another case, another word beside the name and no name at all are each refused. This is
  // stricter than the listening sender, which takes "VER MSNP8 msnftp" in a test further down.
  for (const char* version : {"VER msnftp", "VER MSNP8 MSNFTP", "VER"}) {
    TTransferRecord record;
    TMsnFileSession transfer;
    Prepare(transfer, record);
    ScriptedPeer peer;
    bool sawEnd = false;
    peer.Run([&](PeerStream& s) {
      s.ReadThrough("\r\n");
      s.Write(std::string(version) + "\r\n");
      sawEnd = s.SeesEnd();
    });
    transfer.HandleInvitation(ParseHeaders(Invite("11", "U")));
    transfer.Accept();
    transfer.HandleInvitation(ParseHeaders(AcceptWithAddress("11", peer.Port(), "4242", "FALSE")));
    ASSERT_TRUE(RunLoopUntil([&] { return Ended(transfer); })) << version;
    peer.Join();
    EXPECT_EQ(transfer.State, State::Failed) << version;
    EXPECT_TRUE(sawEnd) << "no USR, the connection closed";
  }
}

// The offer accepted was for 5000 bytes: a FIL beyond it is refused before anything is written.
TEST_F(FileTransferTest, TheReceiverCancelsWithCclWhenItCannotTakeTheFile) {
  struct Case {
    const char* Size;
    bool RefuseCreate;
    const char* Answer;  // everything the receiver sends after USR
    // Empty where the transfer fails without a call to OnFailure. 5001 is a valid size that breaks
    // the offer and is reported as such; 2147483648 is one more than a signed 32-bit size can
    // hold, and 5k is not a number.
    std::vector<TMsnFileFailure> Failures;
  } cases[] = {
      {"5000", true, "CCL\r\n", {}},
      {"5001", false, "CCL\r\n", {TMsnFileFailure::LargerThanOffered}},
      {"2147483648", false, "CCL\r\n", {}},
      {"5k", false, "CCL\r\n", {}},
  };
  for (const Case& c : cases) {
    Files.Reset();
    if (c.RefuseCreate) Files.RefuseCreate();
    TTransferRecord record;
    TMsnFileSession transfer;
    Prepare(transfer, record);
    std::vector<TMsnFileFailure> failures;
    // Watch does not set OnFailure, so a test that wants the reasons has to hook it itself.
    transfer.OnFailure = [&](TMsnFileSession&, TMsnFileFailure why) { failures.push_back(why); };
    ScriptedPeer peer;
    std::string answer;
    peer.Run([&](PeerStream& s) {
      NegotiateAsSender(s, c.Size);
      // Reading to the end of the connection proves two things at once: nothing but CCL follows
      // USR, and the receiver then closes.
      answer = s.ReadToEnd();
    });
    transfer.HandleInvitation(ParseHeaders(Invite("11", "U")));
    transfer.Accept();
    transfer.HandleInvitation(ParseHeaders(AcceptWithAddress("11", peer.Port(), "4242", "FALSE")));
    ASSERT_TRUE(RunLoopUntil([&] { return Ended(transfer); })) << c.Size;
    peer.Join();
    EXPECT_EQ(transfer.State, State::Failed) << c.Size;
    EXPECT_EQ(answer, c.Answer) << c.Size;
    EXPECT_EQ(failures, c.Failures) << c.Size;
    // In the refused case the add-in is asked to create the file, so the check is confined to the
    // sizes turned down before that.
    if (!c.RefuseCreate) {
      EXPECT_TRUE(Files.CreatedNames().empty()) << c.Size;
    }
  }
}

TEST_F(FileTransferTest, CancelWhileReceivingSendsCclAndClosesTheFile) {
  const std::string data = RandomBytes(100000);
  ScriptedPeer peer;
  std::string after;
  peer.Run([&](PeerStream& s) {
    NegotiateAsSender(s, "100000");
    EXPECT_EQ(s.ReadThrough("\r\n"), "TFR\r\n");
    // One block of the 100000 bytes announced, so the transfer cannot complete by itself before
    // the cancel.
    s.Write(BlockStream(data).substr(0, 2048));
    after = s.ReadToEnd();
  });
  ReceiveFrom(peer, "100000");
  // Waiting for the first bytes makes sure that the cancel falls into the receiving phase, with
  // the file open.
  ASSERT_TRUE(RunLoopUntil([&] { return Transfer.Transferred > 0; }));
  Transfer.Cancel(MsnCancelCode::Timeout);
  peer.Join();
  // A cancel in the data phase ends in Failed, not in Cancelled.
  EXPECT_EQ(Transfer.State, State::Failed);
  EXPECT_EQ(after, "CCL\r\n");
  EXPECT_EQ(Files.OpenFiles(), 0);
  // What had arrived stays in the file: the 2048 bytes sent less the 3-byte header.
  EXPECT_EQ(Files.Written("report.pdf"), data.substr(0, 2045));
}

TEST_F(FileTransferTest, AFileThatHasArrivedIsTakenInReadsOf8192BytesEachAppended) {
  const std::string data = RandomBytes(40000);
  const std::string stream = BlockStream(data);  // 40,060 bytes: four reads of 8192 and one of the rest
  std::atomic<bool> written{false};
  ScriptedPeer peer;
  peer.Run([&](PeerStream& s) {
    NegotiateAsSender(s, "40000");
    EXPECT_EQ(s.ReadThrough("\r\n"), "TFR\r\n");
    s.Write(stream);
    written = true;
    // Waiting for BYE keeps the connection open while the receiver is still reading.
    s.ReadThrough("\r\n");
  });
  ReceiveFrom(peer, "40000");
  // From here until the flag is set the loop stands still, so the receiver reads nothing while the
  // peer writes.
  ASSERT_TRUE(RunLoopUntil([&] { return Transfer.State == State::Receiving; }));
  // The whole stream waits in the system before the loop looks at the connection again.
  for (int waited = 0; !written && waited < 5000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(RunUntilEnded());
  peer.Join();
  EXPECT_EQ(Transfer.State, State::Completed);
  EXPECT_TRUE(Files.Written("report.pdf") == data);
  // 40000 bytes make 20 blocks and so 60 bytes of headers. Of the 40,060 bytes, four reads take
  // 32,768 and the fifth takes 7,292, and each read is written with one append however many blocks
  // it spans.
  EXPECT_EQ(Files.Appends(), 5);
}

TEST_F(FileTransferTest, APeerThatHangsUpMidFileFailsTheTransfer) {
  ScriptedPeer peer;
  peer.Run([&](PeerStream& s) {
    NegotiateAsSender(s, "100000");
    EXPECT_EQ(s.ReadThrough("\r\n"), "TFR\r\n");
    // The script ends after these 5009 bytes, far short of the 100000 announced, and the
    // connection closes with it.
    s.Write(BlockStream(RandomBytes(5000)));
  });
  ReceiveFrom(peer, "100000");
  ASSERT_TRUE(RunUntilEnded());
  peer.Join();
  EXPECT_EQ(Transfer.State, State::Failed);
  EXPECT_EQ(Files.OpenFiles(), 0);
  EXPECT_EQ(Record.Log.back(), "-\tDisconnect");
}

TEST_F(FileTransferTest, AConnectionThatCannotBeMadeIsReportedAndFailsTheTransfer) {
  Transfer.HandleInvitation(ParseHeaders(Invite("11", "U")));
  Transfer.Accept();
  Transfer.HandleInvitation(ParseHeaders(AcceptWithAddress("11", UnusedPort(), "4242", "FALSE")));
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(Transfer.State, State::Failed);
  // 10061 is the Winsock number for a refused connection, which is what a port without a listener
  // gives.
  EXPECT_EQ(Record.Errors, (std::vector<std::pair<int, int>>{{1, 10061}}));
  EXPECT_EQ(Record.Log.back(), "-\tSocket Error #10061");
}

TEST_F(FileTransferTest, TheSenderSendsBlocksOnlyAndEndsOnTheReceiversWord) {
  const std::string data = RandomBytes(5000);
  struct Case {
    // Having sent all the bytes does not complete the transfer: the receiver's last line decides,
    // and a BYE with a failing code counts as a failure just as CCL does.
    const char* Word;
    State End;
  } cases[] = {
      {"BYE 16777989", State::Completed},
      {"BYE 16777987", State::Completed},
      {"BYE 2147942405", State::Failed},
      {"CCL", State::Failed},
  };
  for (const Case& c : cases) {
    Files.Reset();
    TTransferRecord record;
    TMsnFileSession transfer;
    Prepare(transfer, record);
    Offer(transfer, data);
    transfer.HandleInvitation(ParseHeaders(AcceptWithoutAddress(transfer.Cookie)));
    ASSERT_EQ(transfer.State, State::Waiting);
    // NegotiateAsReceiver reads this member on the peer's thread, so it is copied before the peer
    // runs.
    AuthCookie = transfer.AuthCookie;
    ConnectingPeer peer;
    std::string received, extra;
    peer.Run(static_cast<std::uint16_t>(transfer.Port), [&](PeerStream& s) {
      NegotiateAsReceiver(s, "5000");
      received = s.Read(5009);
      extra = s.Read(1, 200);  // no end-of-data block follows a whole file
      s.Write(std::string(c.Word) + "\r\n");
      EXPECT_TRUE(s.SeesEnd());
    });
    ASSERT_TRUE(RunLoopUntil([&] { return Ended(transfer); }, 20000)) << c.Word;
    peer.Join();
    EXPECT_EQ(transfer.State, c.End) << c.Word;
    ASSERT_EQ(received.size(), 5009u);
    // After a zero byte the header gives the data length, low byte first: FD 07 is 0x07FD, or
    // 2045. The third header, at 4096, has 8E 03, which is 0x038E or 910, the rest of 5000 after
    // two full blocks. The explicit length 3 is needed because the text starts with a zero byte.
    EXPECT_EQ(received.substr(0, 3), std::string("\x00\xFD\x07", 3));
    EXPECT_EQ(received.substr(2048, 3), std::string("\x00\xFD\x07", 3));
    EXPECT_EQ(received.substr(4096, 3), std::string("\x00\x8E\x03", 3));
    EXPECT_TRUE(received == BlockStream(data));
    EXPECT_EQ(extra, "");
    EXPECT_EQ(transfer.SendThread, nullptr);
    EXPECT_EQ(Files.OpenFiles(), 0);
    // The last progress report may reach the record after the transfer has ended, so the loop runs
    // on until it shows up; the check below reports it if it never does.
    RunLoopUntil([&] { return record.Progress.back().second == 5000; }, 2000);
    EXPECT_EQ(record.Progress.back(), std::make_pair(5000, 5000));
    EXPECT_EQ(record.AllLog().find(transfer.AuthCookie), std::string::npos);
  }
}

TEST_F(FileTransferTest, TheSenderOfAnEmptyFileWritesTheEndOfDataBlock) {
  SendListening("");
  AuthCookie = Transfer.AuthCookie;
  ConnectingPeer peer;
  std::string received;
  peer.Run(static_cast<std::uint16_t>(Transfer.Port), [&](PeerStream& s) {
    NegotiateAsReceiver(s, "0");
    // Three bytes are the whole stream here: a block header with no data behind it.
    received = s.Read(3);
    s.Write("BYE 16777989\r\n");
  });
  ASSERT_TRUE(RunUntilEnded());
  peer.Join();
  EXPECT_EQ(received, std::string(MsnftpEndOfData));
  EXPECT_EQ(Transfer.State, State::Completed);
}

// Until a connection has shown the auth cookie, a listening sender keeps listening: whoever sends
// no MSNFTP VER, another cookie, TFR first or nothing at all in time is closed, none of the file
// reaching them, and the peer that connected meanwhile gets it. Its VER may name MSNFTP in any
// case and place.
TEST_F(FileTransferTest, AListeningSenderLetsInOnlyTheConnectionWithTheAuthCookie) {
  struct Case {
    const char* What;
    std::function<void(PeerStream&, const std::string& cookie)> Intruder;
  } cases[] = {
      {"VER without MSNFTP", [](PeerStream& s, const std::string&) { s.Write("VER MSNP8\r\n"); }},
      {"another cookie",
       [](PeerStream& s, const std::string& cookie) {
         s.Write("VER MSNFTP\r\n");
         s.ReadThrough("\r\n");
         // The right cookie with one more digit, so a comparison that stopped at the cookie's own
         // length would wrongly let this connection in.
         s.Write("USR eve@example.com " + cookie + "0\r\n");
       }},
      {"TFR without USR", [](PeerStream& s, const std::string&) { s.Write("VER MSNFTP\r\nTFR\r\n"); }},
      {"nothing within ten seconds", [](PeerStream&, const std::string&) {}},
  };
  for (const Case& c : cases) {
    Files.Reset();
    TTransferRecord record;
    TMsnFileSession transfer;
    Prepare(transfer, record);
    Offer(transfer, "abc");
    transfer.HandleInvitation(ParseHeaders(AcceptWithoutAddress(transfer.Cookie)));
    const auto port = static_cast<std::uint16_t>(transfer.Port);
    const std::string cookie = transfer.AuthCookie;
    // Holds the intruder back until the second connection exists, so that the peer really connects
    // while the intruder still occupies the transfer.
    std::atomic<bool> peerConnected{false};
    std::string intruderGot, peerGot;
    ConnectingPeer intruder, peer;
    intruder.Run(port, [&](PeerStream& s) {
      while (!peerConnected) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.Intruder(s, cookie);
      // The wait is longer than the ten seconds after which a silent connection is dropped, and so
      // is the peer's wait for its VER.
      intruderGot = s.ReadToEnd(15000);
    });
    // Negotiating shows that the intruder's connection has been taken up; started earlier, the
    // peer might be the first one in.
    ASSERT_TRUE(RunLoopUntil([&] { return transfer.State == State::Negotiating; })) << c.What;
    peer.Run(port, [&](PeerStream& s) {
      peerConnected = true;
      s.Write("VER MSNP8 msnftp\r\n");
      peerGot = s.ReadThrough("\r\n", 15000);
      s.Write("USR alice@example.com " + cookie + "\r\n");
      peerGot += s.ReadThrough("\r\n");
      s.Write("TFR\r\n");
      peerGot += s.Read(6);
      s.Write("BYE 16777989\r\n");
    });
    ASSERT_TRUE(RunLoopUntil([&] { return Ended(transfer); }, 20000)) << c.What;
    intruder.Join();
    peer.Join();
    EXPECT_EQ(transfer.State, State::Completed) << c.What;
    // 12 bytes of VER, 7 of FIL and a 6-byte block make 25. The length is given because the block
    // contains zero bytes, and the literal is split before abc because those letters would be read
    // as part of the hex escape.
    EXPECT_EQ(peerGot, std::string("VER MSNFTP\r\nFIL 3\r\n\x00\x03\x00" "abc", 25)) << c.What;
    EXPECT_TRUE(intruderGot.find("FIL") == std::string::npos && intruderGot.find("abc") == std::string::npos)
        << c.What << ": " << intruderGot;
    // A refused connection is no error of the transfer: it appears in the log and nowhere else.
    EXPECT_TRUE(record.Errors.empty()) << c.What;
    EXPECT_NE(record.AllLog().find("-\tRefused the connection: "), std::string::npos) << c.What;
  }
}

// A data phase that stops moving ends, in either role: the transfer fails with a notice, and the
// peer is told where it can be (in the chat while nobody has connected, else by CCL unless this
// side sends).
TEST_F(FileTransferTest, ADataPhaseWithoutProgressFailsAfterTheTimeOut) {
  // Longer than the sender's pause before its VER, which a peer cannot shorten.
  MsnConfig.TransferTimeout = 1000;
  // The values index expectedByPeer below, so the two must keep the same order.
  enum Phase { Listening, Negotiating, Receiving, Sending };
  for (Phase phase : {Listening, Negotiating, Receiving, Sending}) {
    Files.Reset();
    TTransferRecord record;
    TMsnFileSession transfer;
    Prepare(transfer, record);
    std::vector<TMsnFileFailure> failures;
    transfer.OnFailure = [&](TMsnFileSession&, TMsnFileFailure why) { failures.push_back(why); };
    std::string peerGot;
    ScriptedPeer sender;
    ConnectingPeer receiver;
    if (phase == Listening || phase == Sending) {
      Offer(transfer, "abc");
      transfer.HandleInvitation(ParseHeaders(AcceptWithoutAddress(transfer.Cookie)));
      // The script captures this by copy, as the string goes out of scope at the end of the block
      // while the peer's thread may still need it.
      const std::string cookie = transfer.AuthCookie;
      if (phase == Sending)
        receiver.Run(static_cast<std::uint16_t>(transfer.Port), [&, cookie](PeerStream& s) {
          s.Write("VER MSNFTP\r\n");
          s.ReadThrough("\r\n");
          s.Write("USR alice@example.com " + cookie + "\r\n");
          s.ReadThrough("\r\n");
          s.Write("TFR\r\n");
          peerGot = s.ReadToEnd();  // and no BYE
        });
    } else {
      sender.Run([&](PeerStream& s) {
        if (phase == Receiving)
          NegotiateAsSender(s, "5000");  // then no block
        else
          s.ReadThrough("\r\n");  // and no answer to VER
        peerGot = s.ReadToEnd();
      });
      transfer.HandleInvitation(ParseHeaders(Invite("11", "U")));
      transfer.Accept();
      transfer.HandleInvitation(ParseHeaders(AcceptWithAddress("11", sender.Port(), "4242", "FALSE")));
    }
    ASSERT_TRUE(RunLoopUntil([&] { return Ended(transfer); }, 10000)) << phase;
    // Both peers are joined in each round, although at most one has been given a script and in
    // Listening neither has.
    sender.Join();
    receiver.Join();
    EXPECT_EQ(transfer.State, State::Failed) << phase;
    EXPECT_EQ(failures, std::vector<TMsnFileFailure>{TMsnFileFailure::TimedOut}) << phase;
    // Outside Listening the last message is still the INVITE or ACCEPT from the invitation stage,
    // so looking at the last one is enough.
    bool toldInTheChat = record.Messages.back().find("Cancel-Code: FTTIMEOUT\r\n") != std::string::npos;
    EXPECT_EQ(toldInTheChat, phase == Listening) << phase;
    // What each script had not yet read when the time ran out. Receiving begins with TFR because
    // NegotiateAsSender leaves it unread, and Sending has the whole block but no CCL.
    const std::string expectedByPeer[] = {"", "CCL\r\n", "TFR\r\nCCL\r\n", std::string("\x00\x03\x00" "abc", 6)};
    EXPECT_EQ(peerGot, expectedByPeer[phase]) << phase;
    EXPECT_EQ(Files.OpenFiles(), 0) << phase;
  }
}

TEST_F(FileTransferTest, CommandsJoinedInOneReadAreAnsweredInOrder) {
  SendListening("abc");
  ConnectingPeer peer;
  std::string answer;
  std::atomic<bool> answered{false};
  peer.Run(static_cast<std::uint16_t>(Transfer.Port), [&](PeerStream& s) {
    s.Write("VER MSNFTP\r\nUSR alice@example.com " + Transfer.AuthCookie + "\r\n");
    answer = s.ReadThrough("FIL 3\r\n");
    answered = true;
  });
  // The test is over once both answers are in; the transfer itself is not run to an end.
  ASSERT_TRUE(RunLoopUntil([&] { return answered.load(); }));
  peer.Join();
  EXPECT_EQ(answer, "VER MSNFTP\r\nFIL 3\r\n");
}

TEST_F(FileTransferTest, ASlowReceiverGetsExactlyTheBlockStream) {
  const std::string data = RandomBytes(4 << 20);
  SendListening(data);
  AuthCookie = Transfer.AuthCookie;
  ConnectingPeer peer;
  std::string received;
  peer.Run(static_cast<std::uint16_t>(Transfer.Port), [&](PeerStream& s) {
    NegotiateAsReceiver(s, std::to_string(data.size()));
    // Late and in small bites, so that the sender finds the connection full again and again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // 4 MiB is 4,194,304 bytes, or 2051 full blocks and one of 9 bytes, so 2052 headers bring the
    // stream to 4,200,460 bytes.
    std::size_t expected = BlockStream(data).size();
    while (received.size() < expected) {
      std::string chunk = s.Read(std::min<std::size_t>(65536, expected - received.size()), 10000);
      // An empty read means that nothing more came, so the loop gives up and the comparison at the
      // end fails instead of the script running forever.
      if (chunk.empty()) break;
      received += chunk;
    }
    s.Write("BYE 16777989\r\n");
  });
  ASSERT_TRUE(RunLoopUntil([&] { return Ended(Transfer); }, 60000));
  peer.Join();
  EXPECT_EQ(Transfer.State, State::Completed);
  EXPECT_TRUE(received == BlockStream(data));
}

TEST_F(FileTransferTest, CclOrCancelWhileSendingStopsTheSender) {
  for (bool byCancel : {false, true}) {
    Files.Reset();
    TTransferRecord record;
    TMsnFileSession transfer;
    Prepare(transfer, record);
    // 16 MiB is meant to be far more than the connection can buffer, so the sender is still at
    // work when the CCL or the cancel reaches it.
    const std::string data = RandomBytes(16 << 20);
    Offer(transfer, data);
    transfer.HandleInvitation(ParseHeaders(AcceptWithoutAddress(transfer.Cookie)));
    AuthCookie = transfer.AuthCookie;
    ConnectingPeer peer;
    std::size_t received = 0;
    std::atomic<bool> started{false};
    peer.Run(static_cast<std::uint16_t>(transfer.Port), [&](PeerStream& s) {
      NegotiateAsReceiver(s, std::to_string(data.size()));
      received = s.Read(65536).size();
      started = true;
      if (!byCancel) s.Write("CCL\r\n");
      // Blocks already under way still arrive after the stop, so the count is compared with the
      // whole stream and not with the 65536 bytes read first.
      received += s.ReadToEnd(10000).size();
    });
    ASSERT_TRUE(RunLoopUntil([&] { return started.load(); }));
    if (byCancel) transfer.Cancel(MsnCancelCode::Timeout);
    ASSERT_TRUE(RunLoopUntil([&] { return Ended(transfer); })) << byCancel;
    peer.Join();
    EXPECT_EQ(transfer.State, State::Failed);
    // The send thread must be gone by the time the end state is seen, since it would otherwise go
    // on using the file and the connection.
    EXPECT_EQ(transfer.SendThread, nullptr);
    EXPECT_EQ(Files.OpenFiles(), 0);
    EXPECT_LT(received, BlockStream(data).size()) << "the sender stopped early";
  }
}

TEST_F(FileTransferTest, AReceiverThatHangsUpMidFileFailsTheSender) {
  const std::string data = RandomBytes(16 << 20);
  SendListening(data);
  AuthCookie = Transfer.AuthCookie;
  ConnectingPeer peer;
  peer.Run(static_cast<std::uint16_t>(Transfer.Port), [&](PeerStream& s) {
    NegotiateAsReceiver(s, std::to_string(data.size()));
    // The script ends here without a BYE, which closes the connection with most of the file
    // unsent.
    s.Read(65536);
  });
  ASSERT_TRUE(RunUntilEnded());
  peer.Join();
  EXPECT_EQ(Transfer.State, State::Failed);
  EXPECT_EQ(Transfer.SendThread, nullptr);
  EXPECT_EQ(Files.OpenFiles(), 0);
  // Unlike a connection dropped before it has shown the cookie, losing the admitted receiver ends
  // the listening too.
  EXPECT_FALSE(Transfer.ServerSocket->Listening()) << "nobody else may connect in the receiver's place";
}

// Two transfers of our own, the invitations passed between them through the loop as a chat
// would: who listens follows from the two ForceClient settings, and the file arrives whole.
TEST_F(FileTransferTest, BothSidesAgreeOnWhoListensForEachForceClientPair) {
  struct Case {
    bool SenderForced, ReceiverForced;
    const char* Listener;  // "sender", "receiver" or "" when they cannot agree
  } cases[] = {
      {false, false, "sender"},
      {false, true, "sender"},
      {true, false, "receiver"},
      {true, true, ""},
  };
  const std::string data = RandomBytes(70000);
  for (const Case& c : cases) {
    Files.Reset();
    TTransferRecord senderRecord, receiverRecord;
    TMsnFileSession sender, receiver;
    Prepare(sender, senderRecord);
    Prepare(receiver, receiverRecord);
    // Posting the payload lets the sending call return before the other side reacts, so neither
    // transfer is entered again from inside its own callback. The lambda holds references, so both
    // transfers and their records must outlive whatever is posted.
    auto deliverTo = [](TMsnFileSession& to, TTransferRecord& record) {
      return [&to, &record](TMsnFileSession&, const std::string& payload) {
        record.Messages.push_back(payload);
        platform::PostToMainThread([&to, payload] { to.HandleInvitation(InvitationBody(payload)); });
      };
    };
    // Set after Prepare because these replace the hooks Watch installed, which is why deliverTo
    // records the messages itself.
    sender.OnSendMessage = deliverTo(receiver, senderRecord);
    receiver.OnSendMessage = deliverTo(sender, receiverRecord);
    // Both transfers share one MsnConfig, so the sender's setting is in place while Offer sends
    // the invitation, and the receiver's replaces it before the loop has run and delivered
    // anything.
    MsnConfig.ForceClient = c.SenderForced;
    Offer(sender, data);
    MsnConfig.ForceClient = c.ReceiverForced;
    // Accept needs an invitation to answer, so the loop first has to deliver the posted one.
    ASSERT_TRUE(RunLoopUntil([&] { return receiver.State != State::New; }));
    receiver.Accept();
    bool agreed = *c.Listener != '\0';
    ASSERT_TRUE(RunLoopUntil([&] {
      // When both sides are forced to be clients nobody can listen: the receiver cancels and the
      // sender learns of it through the chat, so neither reaches an end state that Ended knows.
      return agreed ? Ended(sender) && Ended(receiver) : sender.State == State::PeerCancelled;
    }, 20000)) << c.SenderForced << c.ReceiverForced;
    RunLoopFor(50);  // nothing still posted may reach the two once they are gone
    if (!agreed) {
      EXPECT_EQ(receiver.State, State::Cancelled);
      continue;
    }
    EXPECT_EQ(sender.IsListener, std::string(c.Listener) == "sender");
    EXPECT_EQ(receiver.IsListener, std::string(c.Listener) == "receiver");
    EXPECT_EQ(sender.State, State::Completed);
    EXPECT_EQ(receiver.State, State::Completed);
    // The two sides share one fake table without clashing, as the sender reads the file by its
    // full path and the receiver writes it under its bare name.
    EXPECT_TRUE(Files.Written("report.pdf") == data);
  }
}
