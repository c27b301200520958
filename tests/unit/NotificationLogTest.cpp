// The protocol log of what a signed-in connection receives, byte for byte: each item as it came,
// CR LF and payload included, converted from UTF-8 to the system code page (kept as it is when it
// is not UTF-8), credentials hidden, and the lines sent in answer in their place. However the
// stream is cut into reads, the log is the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SignedInFixture.h"
#include "notification/MsnConnection.h"

namespace {

const std::string kProfile =
    "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsprofile; charset=UTF-8\r\nLoginTime: 1040000000\r\n"
    "EmailEnabled: 1\r\nMSPAuth: 7Fsecretauth$$\r\nkv: 2\r\nClientIP: 192.0.2.7\r\n\r\n";
const std::string kMail =
    "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinitialemailnotification; charset=UTF-8\r\n\r\n"
    "Inbox-Unread: 3\r\nFolders-Unread: 0\r\n\r\n";
const std::string kNotice = "<NOTIFICATION id=\"1\">\r\n<MSG/>\r\n</NOTIFICATION>";

// A command line announcing the payload's length, and the payload.
std::string WithPayload(const std::string& line, const std::string& payload) {
  return line + " " + std::to_string(payload.size()) + "\r\n" + payload;
}

// Display names travel as UTF-8: 友達, キャロル, キャロルさん; eve's name is Shift_JIS bytes, not UTF-8.
const std::string kStream =
    "SYN 3 12 4 2\r\nGTC A\r\nBLP AL\r\nLSG 0 Other%20Contacts 0\r\nLSG 1 友達 0\r\n"
    "LST bob@example.com Bob%20B 11 1\r\nLST carol@example.com キャロル 3 1\r\nLST dan@example.com Dan 8\r\n"
    "LST eve@example.com \x83\x43\x83\x75 1 0\r\n"
    "ILN 5 NLN bob@example.com Bob%20B\r\nILN 5 AWY carol@example.com キャロル\r\nCHG 4 NLN 0\r\n" +
    WithPayload("MSG Hotmail Hotmail", kProfile) + WithPayload("MSG Hotmail Hotmail", kMail) +
    WithPayload("NOT", kNotice) +
    "XFR 10 SB 10.0.0.1:1863 CKI 17262740.1050826919.32308\r\n"
    "RNG 1175 10.0.0.1:1863 CKI 849102.291 bob@example.com Bob%20B\r\n"
    "NLN BSY carol@example.com キャロルさん\r\nFLN dan@example.com\r\n\r\nQNG 50\r\n911 6\r\nMSG x x 5\r\nab";

const std::vector<std::string> kLog = {
    "S\tSYN 3 12 4 2\r\n",
    "S\tGTC A\r\n",
    "S\tBLP AL\r\n",
    "S\tLSG 0 Other%20Contacts 0\r\n",
    "S\tLSG 1 \x97\x46\x92\x42 0\r\n",
    "S\tLST bob@example.com Bob%20B 11 1\r\n",
    "S\tLST carol@example.com \x83\x4c\x83\x83\x83\x8d\x83\x8b 3 1\r\n",
    "S\tLST dan@example.com Dan 8\r\n",
    "S\tLST eve@example.com \x83\x43\x83\x75 1 0\r\n",
    "S\tILN 5 NLN bob@example.com Bob%20B\r\n",
    "S\tILN 5 AWY carol@example.com \x83\x4c\x83\x83\x83\x8d\x83\x8b\r\n",
    "S\tCHG 4 NLN 0\r\n",
    "S\tMSG Hotmail Hotmail " + std::to_string(kProfile.size()) +
        "\r\nMIME-Version: 1.0\r\nContent-Type: text/x-msmsgsprofile; charset=UTF-8\r\n"
        "LoginTime: 1040000000\r\nEmailEnabled: 1\r\nMSPAuth: (hidden)\r\nkv: 2\r\nClientIP: 192.0.2.7\r\n\r\n",
    "S\t" + WithPayload("MSG Hotmail Hotmail", kMail),
    "S\t" + WithPayload("NOT", kNotice),
    "S\tXFR 10 SB 10.0.0.1:1863 CKI (hidden)\r\n",
    "S\tRNG 1175 10.0.0.1:1863 CKI (hidden) bob@example.com Bob%20B\r\n",
    "S\tNLN BSY carol@example.com \x83\x4c\x83\x83\x83\x8d\x83\x8b\x82\xb3\x82\xf1\r\n",
    "C\tREA 5 carol@example.com \x83\x4c\x83\x83\x83\x8d\x83\x8b\x82\xb3\x82\xf1\r\n",
    "S\tFLN dan@example.com\r\n",
    "S\t\r\n",
    "S\tQNG 50\r\n",
    "S\t911 6\r\n",
};

class NotificationLog : public SignedInConnection {
 protected:
  // The log of the stream fed to the signed-in connection in reads of at most `read` bytes.
  std::vector<std::string> LogOf(std::size_t read) {
    Start();
    for (std::size_t at = 0; at < kStream.size(); at += read)
      S->Connection.HandleReceived(std::string_view(kStream).substr(at, read));
    return S->Recorder.Log;
  }
};

}  // namespace

TEST_F(NotificationLog, EveryItemIsLoggedAsItCameConvertedAndMasked) {
  for (std::size_t read : {kStream.size(), std::size_t(1), std::size_t(7), std::size_t(64)})
    EXPECT_EQ(LogOf(read), kLog) << "reads of " << read << " bytes";
}

// What could not go out is not logged as sent.
TEST(NotificationLogOfNoConnection, ALineThatWasNotWrittenIsNotLogged) {
  TMsnConnection connection;
  std::vector<std::string> log;
  connection.OnLog = [&log](TMsnConnection&, const std::string& line) { log.push_back(line); };
  EXPECT_EQ(connection.RequestSwitchboard(), 0);
  EXPECT_EQ(connection.RequestUrl("INBOX"), 0);
  connection.Ping();
  EXPECT_EQ(log, std::vector<std::string>{});
}
