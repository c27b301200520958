// Hotmail through the host: mail notices, the unread count, and the page that signs the browser
// in to the mailbox.
#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>

#include "../win32/PrivateFileCheck.h"
#else
#include <sys/stat.h>
#endif

#include <cstdio>

#include "AccountFixture.h"
#include "TempFolder.h"

namespace kivhost {
namespace {

class Hotmail : public AccountFixture {
 protected:
  uintptr_t SignInAlice() {
    uintptr_t alice = Connect("alice@example.com", "secret");
    EXPECT_TRUE(WaitSignedIn(alice));
    return alice;
  }

  void SendMail(const std::string& words) {
    ASSERT_EQ(Server->Control("MAIL alice@example.com " + words).substr(0, 2), "OK") << words;
  }

  // Starts with a stand-in browser that records its arguments in a file of its own folder (in
  // Tools), plus the settings of section Hotmail given; that file's path.
  std::string StartWithRecordingBrowser(const std::string& hotmailSettings = "") {
    std::filesystem::path recorder = testing::ArgumentRecorder();
    std::string browser = Tools.Path(recorder.filename().string());
    std::filesystem::copy_file(recorder, browser);
    Start({}, "[Hotmail]\nBrowser=" + browser + "\n" + hotmailSettings);
    return Tools.Path("arguments");
  }

  // The notices of kind 5 seen so far.
  std::vector<std::u16string> MailNotices() const {
    std::vector<std::u16string> texts;
    for (const auto& notice : Host.Notices())
      if (notice.Kind == 5) texts.push_back(notice.Text);
    return texts;
  }

  TempFolder Tools;
};

struct CountCase {
  int Inbox, Folders;
  std::u16string Notice;  // empty: none
  int Total;
};

void CheckCounts(Hotmail& test, KivHost& host, uintptr_t alice, const std::vector<CountCase>& cases,
                 const std::function<void(const std::string&)>& send,
                 const std::function<std::vector<std::u16string>()>& notices) {
  for (const auto& c : cases) {
    size_t before = notices().size();
    send("INITIAL " + std::to_string(c.Inbox) + " " + std::to_string(c.Folders));
    ASSERT_TRUE(host.RunUntil([&] { return host.Property(PropertyTarget::Connection, alice, 1007)->Integer == c.Total &&
                                           (c.Notice.empty() || notices().size() > before); }, 5000))
        << c.Inbox << "/" << c.Folders;
    host.RunFor(100);
    if (c.Notice.empty()) {
      EXPECT_EQ(notices().size(), before) << c.Inbox << "/" << c.Folders;
    } else {
      ASSERT_EQ(notices().size(), before + 1);
      EXPECT_EQ(notices().back(), c.Notice);
    }
  }
  (void)test;
}

TEST_F(Hotmail, UnreadCountsCountingOtherFolders) {
  Start({}, "[Hotmail]\nCountFolders=1\nNotifyUnreadWhenSignIn=1\n");
  uintptr_t alice = SignInAlice();
  // The sign-in's own report: 3 in the inbox, 2 elsewhere.
  ASSERT_TRUE(Host.RunUntil([&] { return !MailNotices().empty(); }, 5000));
  EXPECT_EQ(MailNotices()[0], u"Hotmail: 受信トレイに 3 通, 受信トレイ以外のフォルダに 2 通 の未読メールがあります。");
  EXPECT_EQ(Int(alice, 1007), 5);
  CheckCounts(*this, Host, alice,
              {{0, 4, u"Hotmail: 受信トレイ以外のフォルダに 4 通 の未読メールがあります。", 4},
               {2147483647, 2147483647,
                u"Hotmail: 受信トレイに 2147483647 通, 受信トレイ以外のフォルダに 2147483647 通 の未読メールがあります。",
                2147483647},
               {0, 0, u"", 0}},
              [&](const std::string& w) { SendMail(w); }, [&] { return MailNotices(); });

  // New mail in another folder is announced with the second text.
  SendMail("NEW Carol carol@example.com Junk");
  ASSERT_TRUE(Host.RunUntil([&] { return Int(alice, 1007) == 1; }, 5000));
  EXPECT_EQ(MailNotices().back(), u"Hotmail: Carol からの新着メールが届き自動仕分けされました。");
}

TEST_F(Hotmail, UnreadCountsOfTheInboxOnly) {
  Start({}, "[Hotmail]\nNotifyUnreadWhenSignIn=1\n");
  uintptr_t alice = SignInAlice();
  ASSERT_TRUE(Host.RunUntil([&] { return !MailNotices().empty(); }, 5000));
  EXPECT_EQ(MailNotices()[0], u"Hotmail: 受信トレイに 3 通 の未読メールがあります。");
  EXPECT_EQ(Int(alice, 1007), 3);
  CheckCounts(*this, Host, alice, {{0, 4, u"", 0}, {2, 9, u"Hotmail: 受信トレイに 2 通 の未読メールがあります。", 2}},
              [&](const std::string& w) { SendMail(w); }, [&] { return MailNotices(); });

  // New mail elsewhere is counted but not announced; into the inbox it is.
  size_t before = MailNotices().size();
  SendMail("NEW Carol carol@example.com Junk");
  SendMail("NEW Bob bob@example.com ACTIVE");
  ASSERT_TRUE(Host.RunUntil([&] { return Int(alice, 1007) == 3; }, 5000));
  ASSERT_EQ(MailNotices().size(), before + 1);
  EXPECT_EQ(MailNotices().back(), u"Hotmail: 受信トレイに Bob からの新着メールが届きました。");
}

TEST_F(Hotmail, NoNoticeAtSignInUnlessAsked) {
  Start();
  uintptr_t alice = SignInAlice();
  ASSERT_TRUE(Host.RunUntil([&] { return Int(alice, 1007) == 3; }, 5000));
  EXPECT_TRUE(MailNotices().empty());
}

// The arguments a started program received, one per line.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of a hidden field of the page.
std::string Field(const std::vector<std::string>& page, const std::string& name) {
  std::string start = "<input type=\"hidden\" name=\"" + name + "\" value=\"";
  for (const auto& line : page)
    if (line.rfind(start, 0) == 0) return line.substr(start.size(), line.size() - start.size() - 2);
  return {};
}

// MD5 by code that shares nothing with ours: the system's crypto provider on Windows, the
// openssl program elsewhere.
#ifdef _WIN32
std::string IndependentMd5(const std::string& text) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  BYTE digest[16];
  DWORD size = sizeof digest;
  bool done = CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
              CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) &&
              CryptHashData(hash, reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()), 0) &&
              CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == sizeof digest;
  if (hash) CryptDestroyHash(hash);
  if (provider) CryptReleaseContext(provider, 0);
  if (!done) return {};
  std::string hex;
  char pair[3];
  for (BYTE b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}
#else
std::string IndependentMd5(const std::string& text) {
  TempFolder folder;
  folder.Write("in", text);
  std::string command = "openssl md5 -r " + folder.Path("in");
  FILE* pipe = popen(command.c_str(), "r");
  char digest[33] = {};
  if (!pipe || fread(digest, 1, 32, pipe) != 32) digest[0] = 0;
  if (pipe) pclose(pipe);
  return digest;
}
#endif

// Only the user may read the page: it carries the account's sign-in token.
::testing::AssertionResult PrivateToTheUser(const std::filesystem::path& page) {
#ifdef _WIN32
  return OpenToItsUserAlone(page.string());
#else
  struct stat info{};
  if (stat(page.c_str(), &info) != 0) return ::testing::AssertionFailure() << "no " << page;
  if ((info.st_mode & 0777) != 0600) return ::testing::AssertionFailure() << std::oct << (info.st_mode & 0777);
  return ::testing::AssertionSuccess();
#endif
}

TEST_F(Hotmail, TheMailboxPageSignsTheBrowserIn) {
  std::string seen = StartWithRecordingBrowser("NotifyUnreadWhenSignIn=1\n");
  uintptr_t alice = SignInAlice();

  // A click on the mail notice asks for the mailbox.
  ASSERT_TRUE(Host.RunUntil([&] { return !MailNotices().empty(); }, 5000));
  ASSERT_TRUE(Host.ClickNotice(0).has_value());
  ASSERT_TRUE(Host.RunUntil([&] { return std::filesystem::exists(seen); }, 5000));
  std::filesystem::path page = DataFolder() / "temp.html";
  EXPECT_EQ(ReadLines(seen), std::vector<std::string>{page.string()});

  std::string bytes;
  {
    // Closed again at once: Windows will not replace a file that is still open.
    std::ifstream in(page, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_EQ(lines[0], "<html>");
  EXPECT_EQ(lines[7], "<body onload=\"document.pform.submit(); \">");
  EXPECT_EQ(lines[8].rfind("<form name=\"pform\" action=\"https://", 0), 0u) << lines[8];
  EXPECT_EQ(Field(lines, "login"), "alice@example.com");
  EXPECT_EQ(Field(lines, "username"), "alice@example.com");
  EXPECT_EQ(Field(lines, "rru"), "/cgi-bin/HoTMaiL");
  EXPECT_EQ(Field(lines, "id"), "2");
  EXPECT_EQ(lines[22], "</html>");
  std::string auth = Field(lines, "auth"), sl = Field(lines, "sl");
  ASSERT_FALSE(auth.empty());
  EXPECT_GE(std::stoi(sl), 0);
  EXPECT_LT(std::stoi(sl), 60);
  EXPECT_EQ(Field(lines, "creds"), IndependentMd5(auth + sl + "secret"));

  EXPECT_TRUE(PrivateToTheUser(page));

  // The host's OpenMail service does the same; the page is replaced, not added to.
  std::filesystem::remove(seen);
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/OpenMail", alice), 1);
  ASSERT_TRUE(Host.RunUntil([&] { return std::filesystem::exists(seen); }, 5000));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(DataFolder()), std::filesystem::directory_iterator()), 2);

  // A notice whose connection is gone does nothing.
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/Disconnect", alice), 1);
  EXPECT_EQ(Host.ClickNotice(0), std::optional<intptr_t>(0));
  Host.Unload();
  EXPECT_FALSE(std::filesystem::exists(page));
}

// The page posts what is enough to guess the password: it is written only when the user asked for
// the mailbox, once, and only for an https address; anything else leaves one line in the log.
TEST_F(Hotmail, OnlyTheUsersRequestOpensTheMailboxAndOnlyOverHttps) {
  std::string seen = StartWithRecordingBrowser();
  uintptr_t alice = SignInAlice();
  std::filesystem::path page = DataFolder() / "temp.html";
  auto notOpened = [&](const std::string& why) {
    return Host.RunUntil([&] { return Logged("\tMailbox not opened: " + why); }, 5000);
  };

  // The server's own doing: an answer to no request, also one that repeats the user's id.
  ASSERT_EQ(Server->Control("RAW alice@example.com URL%2099%20/cgi-bin/HoTMaiL%20https://evil.example/%202%0D%0A")
                .substr(0, 2), "OK");
  EXPECT_TRUE(notOpened("the URL answer 99 answers no request"));
  EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/OpenMail", alice), 1);
  ASSERT_TRUE(Host.RunUntil([&] { return std::filesystem::exists(seen); }, 5000));
  std::filesystem::remove(seen);
  std::vector<std::string> requests = ReceivedMatching(Alice, "^URL \\d+ INBOX$");
  ASSERT_EQ(requests.size(), 1u);
  std::string id = requests[0].substr(4, requests[0].find(' ', 4) - 4);
  ASSERT_EQ(Server->Control("RAW alice@example.com URL%20" + id + "%20/cgi-bin/HoTMaiL%20https://evil.example/%202%0D%0A")
                .substr(0, 2), "OK");
  EXPECT_TRUE(notOpened("the URL answer " + id + " answers no request"));

  // The user's own request, answered with an address that is not https.
  for (const char* address : {"http://evil.example/", "javascript:alert(1)", "https:///x"}) {
    ASSERT_EQ(Server->Control(std::string("SET url_address ") + address).substr(0, 2), "OK");
    std::filesystem::remove(page);
    EXPECT_EQ(Host.CallService("Protocol/MSNP8/Connection/OpenMail", alice), 1);
    EXPECT_TRUE(notOpened("the URL answer's address is not https: " + std::string(address))) << address;
    EXPECT_FALSE(std::filesystem::exists(page)) << address;
  }
  Host.RunFor(200);
  EXPECT_FALSE(std::filesystem::exists(seen)) << "the browser was started";
}

}  // namespace
}  // namespace kivhost
