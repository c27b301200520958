// The host refusing each object it is asked for: a connection for a sign-in, a chat session the
// user opens, a file session for a file the user offers or for one the peer offers. Nothing is
// made and nothing goes out, the host is told only what it must be, and once the host agrees again
// the same request works.
#include "FileTransferFixture.h"

namespace kivhost {
namespace {

enum class Request { SignIn, OpenChat, OfferFile, TakeOffer };

struct RefusedCreate {
  const char* Name = "";
  ObjectKind Kind = ObjectKind::Connection;  // what the host refuses to make
  Request What = Request::SignIn;
  std::vector<std::u16string> Notices{};
};

void PrintTo(const RefusedCreate& refused, std::ostream* out) { *out << refused.Name; }

const RefusedCreate kRefusedCreates[] = {
    {.Name = "ConnectionForASignIn", .Kind = ObjectKind::Connection, .What = Request::SignIn},
    {.Name = "SessionForAChat", .Kind = ObjectKind::Session, .What = Request::OpenChat},
    {.Name = "FileSessionForAnOffer",
     .Kind = ObjectKind::FileSession,
     .What = Request::OfferFile,
     .Notices = {u"ファイルセッションを開けませんでした。"}},
    {.Name = "FileSessionForAnOfferReceived",
     .Kind = ObjectKind::FileSession,
     .What = Request::TakeOffer,
     .Notices = {u"ファイル送信要求がありましたがセッションを開けませんでした。"}},
};

class RefusedCreates : public FileTransferFixture, public ::testing::WithParamInterface<RefusedCreate> {
 protected:
  // Everything up to the request: the server, and Alice in a chat with the peer where one is needed.
  void Prepare(Request what) {
    if (what == Request::SignIn) return Start();
    if (what == Request::OpenChat) {
      Start();
      Peer = std::make_unique<testing_server::TestPeer>(*Server);
      ASSERT_TRUE(Peer->Started() && Peer->SignIn(Bob, "hunter2"));
      AliceConnection = SignIn(Alice, "secret");
      ASSERT_TRUE(WaitStatus(AliceConnection, Bob, 1));
      return;
    }
    Chat = ChatWithPeer();
    ASSERT_NE(Chat, 0u);
    ASSERT_TRUE(Peer->MakeFile("peer.bin", 100));
  }

  // Makes the request; the host's new object, or 0.
  uintptr_t Ask(Request what) {
    switch (what) {
      case Request::SignIn:
        return Connect(Alice, "secret");
      case Request::OpenChat: {
        HostRecord request = records::SessionOpen(Bob);
        return static_cast<uintptr_t>(
            Host.CallService("Protocol/MSNP8/Session/Open", AliceConnection, request.Address()));
      }
      case Request::OfferFile:
        return Offer(Chat, UserFile("mine.bin", "abc"));
      case Request::TakeOffer: {
        std::size_t known = Host.FileSessions().size();
        size_t notices = Host.Notices().size();
        if (Peer->Offer(1, "peer.bin", true) == 0) return 0;
        Host.RunUntil([&] { return Host.FileSessions().size() > known || Host.Notices().size() > notices; }, 10000);
        return Host.FileSessions().size() > known ? Host.FileSessions().back() : 0;
      }
    }
    return 0;
  }

  // Every line the server has received and sent, on every connection.
  std::string Lines() const { return Server->Control("LINES"); }

  // The request has done its work: signed in, the chat shown with Bob, the offer at the peer.
  bool Works(Request what, uintptr_t made) {
    switch (what) {
      case Request::SignIn:
        return WaitSignedIn(made);
      case Request::OpenChat:
        return Host.RunUntil([&] { return ChatState(made) == 1; }, 10000);
      case Request::OfferFile:
        return WaitPeerTransfer(1, [](const testing_server::PeerTransfer& t) { return t.State == "invited"; },
                                10000)
            .has_value();
      case Request::TakeOffer:
        return Int(made, 1006) == 1;
    }
    return false;
  }

  uintptr_t AliceConnection = 0;
  uintptr_t Chat = 0;
};

TEST_P(RefusedCreates, MakeNothingAndTheSameRequestWorksOnceTheHostAgrees) {
  const RefusedCreate& refused = GetParam();
  Prepare(refused.What);
  Host.RunFor(300);
  const size_t objects = Host.Objects().Handles(refused.Kind).size();
  const size_t notices = Host.Notices().size();
  const std::string lines = Lines();
  const size_t writes = Host.Properties().History().size();

  Host.SetRefuseCreate(refused.Kind, true);
  EXPECT_EQ(Ask(refused.What), 0u);
  Host.RunFor(300);
  EXPECT_EQ(Host.Objects().Handles(refused.Kind).size(), objects);
  std::vector<std::u16string> shown = NoticeTexts();
  EXPECT_EQ(std::vector<std::u16string>(shown.begin() + static_cast<std::ptrdiff_t>(notices), shown.end()),
            refused.Notices);
  EXPECT_EQ(Host.Properties().History().size(), writes);
  if (refused.What != Request::TakeOffer) {
    EXPECT_EQ(Lines(), lines) << "the request went out";
  }
  EXPECT_TRUE(Host.Errors().empty()) << Host.Errors()[0];

  Host.SetRefuseCreate(refused.Kind, false);
  uintptr_t made = Ask(refused.What);
  ASSERT_NE(made, 0u);
  EXPECT_TRUE(Works(refused.What, made));
}

INSTANTIATE_TEST_SUITE_P(Faults, RefusedCreates, ::testing::ValuesIn(kRefusedCreates),
                         [](const ::testing::TestParamInfo<RefusedCreate>& info) { return info.param.Name; });

}  // namespace
}  // namespace kivhost
