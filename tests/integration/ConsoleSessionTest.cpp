// The console as a person uses it, with the real plug-in against the independent test server: the
// commands typed, what the screen shows, what went on the wire and what lands on the disk.
#include <sstream>

#include "AccountFixture.h"
#include "ConsoleApp.h"
#include "HostPaths.h"
#include "RecordDecoding.h"
#include "TempFolder.h"

#ifdef _WIN32
#include "../win32/PrivateFileCheck.h"
#else
#include <sys/stat.h>
#endif

namespace kivhost {
namespace {

class ConsoleSession : public AccountFixture {
 protected:
  void SetUp() override {
    Start();
    Console = std::make_unique<ConsoleApp>(Host, Screen, IniFile());
  }
  void TearDown() override {
    Console.reset();
    AccountFixture::TearDown();
  }
  // Runs the lines as typed and gives what they printed.
  std::string Type(const std::vector<std::string>& lines) {
    Screen.str("");
    for (const std::string& line : lines) Console->Execute(line);
    return Screen.str();
  }
  void SignInBoth() {
    std::string shown = Type({"log off", "signin alice@example.com secret", "signin bob@example.com hunter2",
                              "wait 1 signedin", "wait 2 signedin", "wait 1 bob@example.com NLN"});
    ASSERT_NE(shown.find("reached: account 1 bob@example.com NLN"), std::string::npos) << shown;
  }
  void OpenChat() {
    std::string shown = Type({"chat 1 bob@example.com", "waitchat 1 open", "say 1 hello", "waitchat 2 messages 1"});
    ASSERT_NE(shown.find("reached: chat 2 messages 1"), std::string::npos) << shown;
  }

  // A file of the outbox by its UTF-8 name.
  std::filesystem::path InOutbox(const std::string& name) const {
    return std::filesystem::path(Outbox.Path("")) / PathFromUtf8(name);
  }

  std::ostringstream Screen;
  std::unique_ptr<ConsoleApp> Console;
  TempFolder Outbox;
};

bool Shows(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

// A Japanese file name typed in UTF-8 is the same name on both screens, in the offer on the wire
// and on the receiver's disk, where a link planted under that name is neither followed nor
// replaced.
TEST_F(ConsoleSession, AJapaneseFileNameIsRightOnTheScreenOnTheWireAndOnTheDisk) {
  SignInBoth();
  OpenChat();
  const std::string name = "リポート.bin";
  const std::string content = "\x01\x02 report \xff\r\n" + std::string(70000, 'x');
  std::filesystem::path sent = InOutbox(name);
  std::ofstream(sent, std::ios::binary) << content;
  std::filesystem::path downloads = Folder.Downloads();
  std::filesystem::create_directories(downloads);
  std::filesystem::path outside = Folder.Root() / "outside.txt";
  std::ofstream(outside) << "not to be written";
#ifdef _WIN32
  std::ofstream(downloads / PathFromUtf8(name)) << "an older file";
#else
  std::filesystem::create_symlink(outside, downloads / PathFromUtf8(name));
#endif

  std::string shown = Type({"sendfile 1 " + PathToUtf8(sent), "waitfile 2 offered", "accept 2", "waitfile 2 completed",
                            "waitfile 1 completed"});
  EXPECT_TRUE(Shows(shown, "[file 1] リポート.bin: offered")) << shown;
  EXPECT_TRUE(Shows(shown, "[file 2] リポート.bin: offered (accept 2 or cancel 2)")) << shown;
  std::filesystem::path saved = downloads / PathFromUtf8("リポート (1).bin");
  EXPECT_TRUE(Shows(shown, "[file 2] saved as " + PathToUtf8(saved))) << shown;
  EXPECT_TRUE(Shows(shown, "reached: file 1 completed")) << shown;

  std::optional<testing_server::SwitchboardRecord> board = Server->Switchboard("last");
  ASSERT_TRUE(board);
  bool offered = false;
  for (const auto& message : board->Relayed) offered |= Shows(message.Payload, "Application-File: リポート.bin\r\n");
  EXPECT_TRUE(offered);

  EXPECT_TRUE(ReadWholeFile(saved) == content);
  EXPECT_EQ(ReadWholeFile(outside), "not to be written");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(downloads)) names.push_back(PathToUtf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"リポート (1).bin", "リポート.bin"}));

  // Commands on transfers that have ended, and names the plug-in's code page cannot carry.
  std::string party = PathToUtf8(InOutbox("party\xf0\x9f\x8e\x89.bin"));
  shown = Type({"accept 2", "cancel 1", "accept", "sendfile 9 x", "sendfile 1 " + party});
  EXPECT_EQ(shown,
            "file 2 has ended (completed)\n"
            "file 1 has ended (completed)\n"
            "usage: accept F  (F as files numbers it)\n"
            "no chat \"9\" (see chats)\n"
            "\"" + party + "\" cannot be handed to the plug-in: the system code page lacks a character of it\n");
}

// A text longer than a terminal passes in one line goes out from a file as one message.
TEST_F(ConsoleSession, ATextFileArrivesWholeAsOneMessage) {
  SignInBoth();
  OpenChat();
  std::string text;
  for (int line = 0; line < 100; ++line) text += "長い文章の" + std::to_string(line) + "行目です。日本語のテキスト\n";
  ASSERT_GT(text.size(), 4095u);
  Outbox.Write("long.txt", text);
  std::string shown = Type({"sendtext 1 " + Outbox.Path("long.txt")});
  EXPECT_TRUE(Shows(shown, "chat 1: ")) << shown;
  std::string expected = text.substr(0, text.size() - 1);  // without the file's last line end
  for (size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) expected.insert(at, "\r");
  // It arrives in the pieces a long text goes out in, after the chat's first message.
  std::string arrived;
  EXPECT_TRUE(Host.RunUntil(
      [&] {
        arrived.clear();
        std::vector<ReceivedMessage> messages = Host.Messages();
        for (size_t i = 1; i < messages.size(); ++i) arrived += ToUtf8(messages[i].Text);
        return arrived.size() >= expected.size();
      },
      15000));
  EXPECT_TRUE(arrived == expected);

  Outbox.Write("latin1.txt", "caf\xe9");
  shown = Type({"sendtext 1 " + Outbox.Path("latin1.txt"), "sendtext 1 " + Outbox.Path("missing.txt")});
  EXPECT_EQ(shown, Outbox.Path("latin1.txt") + " is not UTF-8 text\ncannot read " + Outbox.Path("missing.txt") + "\n");
}

// A sign-in that fails says why, the account stays listed as one signed out does, and the log
// that holds it all is its owner's alone.
TEST_F(ConsoleSession, AFailedSignInSaysWhyAndIsListedLikeOneSignedOut) {
  std::string shown = Type({"log off", "signin alice@example.com wrongpw", "wait 1 signedin"});
  EXPECT_TRUE(Shows(shown, "note: Type your e-mail address and password correctly.\n")) << shown;
  EXPECT_TRUE(Shows(shown, "[1] alice@example.com: sign-in failed: Type your e-mail address and password correctly.\n"))
      << shown;
  EXPECT_TRUE(Shows(shown, "not reached: account 1 is signed out\n")) << shown;

  shown = Type({"signin alice@example.com secret", "signin bob@example.com hunter2", "wait 2 signedin", "wait 3 signedin",
                "wait 3 alice@example.com NLN", "chat 3 alice@example.com", "waitchat 1 open", "signout 3", "chats",
                "accounts"});
  EXPECT_TRUE(Shows(shown, "reached: chat 1 open")) << shown;
  EXPECT_TRUE(Shows(shown, "1: account 3, ")) << shown;
  EXPECT_TRUE(Shows(shown, "1: alice@example.com \"alice@example.com\", caption \"MSNP8(1)\", signed out, FLN\n"
                           "2: alice@example.com \"Alice Example\", caption \"Alice Example\", signed in, NLN\n"
                           "3: bob@example.com \"Bob\", caption \"Bob\", signed out, FLN\n"))
      << shown;

#ifdef _WIN32
  EXPECT_TRUE(OpenToItsUserAlone(Folder.ComLog().string()));
#else
  struct stat info{};
  ASSERT_EQ(stat(Folder.ComLog().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

}  // namespace
}  // namespace kivhost
