// The MSNFTP peer hanging up in each phase of a transfer, as sender and as receiver: the transfer
// passes through exactly the states the host should see and ends failed (at once, or at its
// time-out when it keeps listening for the peer), the file is closed (and a file received in part
// removed), and the next transfer in the same chat arrives whole.
#include "FileTransferFixture.h"

namespace kivhost {
namespace {

using testing_server::PeerTransfer;

struct PeerHangsUp {
  const char* Name = "";
  bool AliceSends = false;        // else the peer sends (and listens)
  std::string Disconnect{};       // the peer's disconnect= option
  std::vector<int32_t> States{};  // every value of 1006, in order
  // The peer hangs up right after a line that Alice answers: should the answer reach it first, its
  // system resets the connection instead of closing it, a socket error which the host is shown.
  bool MayReset = false;
  // The peer hangs up before it has shown the auth cookie to Alice, who listens: she waits for the
  // peer to connect again, until the transfer's time-out.
  bool KeepsListening = false;
};

void PrintTo(const PeerHangsUp& fault, std::ostream* out) { *out << fault.Name; }

const PeerHangsUp kPeerHangsUp[] = {
    {"SenderAfterVer", false, "after-ver", {New, Offered, Opening, Negotiating, Failed}, true},
    {"SenderOnUsr", false, "after-usr", {New, Offered, Opening, Negotiating, Failed}},
    {"SenderAfterFil", false, "after-fil", {New, Offered, Opening, Negotiating, Moving, Failed}, true},
    {"SenderMidData", false, "mid-data", {New, Offered, Opening, Negotiating, Moving, Failed}},
    {"ReceiverAfterVer", true, "after-ver", {New, Offered, Opening, Negotiating, Failed}, false, true},
    {"ReceiverAfterUsr", true, "after-usr", {New, Offered, Opening, Negotiating, Failed}, true},
    {"ReceiverOnFil", true, "after-fil", {New, Offered, Opening, Negotiating, Failed}},
    {"ReceiverMidData", true, "mid-data", {New, Offered, Opening, Negotiating, Moving, Failed}, true},
};

constexpr std::size_t kFileSize = 1 << 20;

class PeerHangsUpInEachPhase : public FileTransferFixture, public ::testing::WithParamInterface<PeerHangsUp> {
 protected:
  // A transfer of the file in the chat, in the row's direction, with the peer's options; the
  // host's file session.
  uintptr_t Transfer(uintptr_t chat, const std::string& name, const std::vector<std::string>& options) {
    if (GetParam().AliceSends) {
      std::vector<std::string> accept = {"AUTOACCEPT", "on"};
      accept.insert(accept.end(), options.begin(), options.end());
      EXPECT_EQ(Peer->Command(accept).substr(0, 2), "OK");
      return Offer(chat, UserFile(name, RandomBytes(kFileSize, 7)));
    }
    EXPECT_TRUE(Peer->MakeFile(name, kFileSize));
    std::size_t known = Host.FileSessions().size();
    EXPECT_NE(Peer->Offer(1, name, true, options), 0);
    uintptr_t fileSession = WaitNewFileSession(known);
    FileService("Accept", fileSession);
    return fileSession;
  }

  std::vector<int32_t> States(uintptr_t fileSession) const {
    std::vector<int32_t> states;
    for (const PropertyWrite& write : Host.Properties().History())
      if (write.Address.Target == PropertyTarget::FileSession && write.Address.Object == fileSession &&
          write.Address.Key == 1006)
        states.push_back(write.Value.Integer);
    return states;
  }
};

TEST_P(PeerHangsUpInEachPhase, EndsTheTransferFailedAndTheNextArrivesWhole) {
  const PeerHangsUp& fault = GetParam();
  uintptr_t chat = ChatWithPeer(fault.KeepsListening ? "[FTP]\nTransferTimeout=2000\n" : "");
  ASSERT_NE(chat, 0u);
  uintptr_t broken = Transfer(chat, "broken.bin", {"disconnect=" + fault.Disconnect});
  ASSERT_NE(broken, 0u);
  ASSERT_TRUE(WaitEnded(broken, 15000));
  Host.RunFor(300);  // nothing more may follow the end
  EXPECT_EQ(States(broken), fault.States);
  EXPECT_EQ(Host.FileIO().OpenCount(), 0u);
  std::vector<std::u16string> notices = NoticeTexts();
  if (fault.KeepsListening) {
    EXPECT_EQ(notices, std::vector<std::u16string>{u"ファイルの転送が進まなくなったので、転送を中止しました。"});
  } else if (!(fault.MayReset && notices == std::vector<std::u16string>{u"Socket Error #10054"})) {
    EXPECT_TRUE(notices.empty()) << ::testing::PrintToString(notices);
  }
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors()[0];

  uintptr_t whole = Transfer(chat, "whole.bin", {});
  ASSERT_NE(whole, 0u);
  ASSERT_TRUE(WaitEnded(whole, 30000));
  EXPECT_EQ(Int(whole, 1006), Completed);
  auto peer = WaitPeerTransfer(2, [](const PeerTransfer& t) { return t.Ended(); }, 10000);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->State, "completed") << peer->Error;
  if (!fault.AliceSends) {
    EXPECT_EQ(testing_server::Sha256Hex(ReadWholeFile(Folder.Downloads() / "whole.bin")), peer->Sha256);
    // The file that broke off is gone, .part and all.
    std::vector<std::filesystem::path> received;
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Downloads())) received.push_back(entry.path());
    EXPECT_EQ(received, std::vector<std::filesystem::path>{Folder.Downloads() / "whole.bin"});
  }
  EXPECT_EQ(peer->Bytes, static_cast<int64_t>(kFileSize));
  EXPECT_EQ(Host.FileIO().OpenCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, PeerHangsUpInEachPhase, ::testing::ValuesIn(kPeerHangsUp),
                         [](const ::testing::TestParamInfo<PeerHangsUp>& info) { return info.param.Name; });

}  // namespace
}  // namespace kivhost
