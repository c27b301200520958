// What the file transfer tests share: a transfer whose events are recorded, a FileIO add-in of
// the tests' own, and the invitation bodies a peer sends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FakeFileIO.h"
#include "config/Config.h"
#include "filetransfer/MsnFileSession.h"
#include "switchboard/MsnSession.h"

// The invitation headers of a payload handed to the chat, as the peer reads them.
inline THeaderList InvitationBody(const std::string& payload) {
  std::size_t body = payload.find("\r\n\r\n");
  return ParseHeaders(body == std::string::npos ? payload : payload.substr(body + 4));
}

inline constexpr const char* InvitationHead =
    "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n\r\n";

struct TTransferRecord {
  std::vector<TMsnFileSessionState> States;
  std::vector<std::string> Messages;  // invitation payloads, in order
  std::vector<std::string> Log;
  std::vector<std::pair<int, int>> Errors;
  std::vector<std::pair<std::int32_t, std::int32_t>> Progress;  // FileSize, Transferred

  void Watch(TMsnFileSession& transfer) {
    transfer.OnStateChange = [this](TMsnFileSession& t) { States.push_back(t.State); };
    transfer.OnSendMessage = [this](TMsnFileSession&, const std::string& payload) { Messages.push_back(payload); };
    transfer.OnLog = [this](TMsnFileSession&, const std::string& line) { Log.push_back(line); };
    transfer.OnError = [this](TMsnFileSession&, std::uint8_t kind, std::int32_t code) { Errors.emplace_back(kind, code); };
    transfer.OnProgress = [this](TMsnFileSession& t) { Progress.emplace_back(t.FileSize, t.Transferred.load()); };
  }
  std::string AllLog() const {
    std::string all;
    for (const std::string& line : Log) all += line + "\n";
    return all;
  }
};

// A transfer as the owner sets one up, with the settings restored afterwards.
class FileSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(Transfer, Record); }
  void TearDown() override { MsnConfig = Saved; }

  void Prepare(TMsnFileSession& transfer, TTransferRecord& record) {
    transfer.Session = &Chat;  // the owner sends what the transfer hands it; here the record keeps it
    transfer.User.SetSignInName("bob@example.com");
    transfer.User.Profile.ClientIP = "127.0.0.1";
    transfer.FileIO = TKivFileIO(Files.Table());
    record.Watch(transfer);
  }

  // The user offers a file of size bytes, which the add-in will read.
  void Offer(TMsnFileSession& transfer, const std::string& content) {
    transfer.FileFolder = "/home/alice/";
    transfer.FileName = "report.pdf";
    transfer.FileSize = static_cast<std::int32_t>(content.size());
    Files.AddReadable("/home/alice/report.pdf", content);
    transfer.SendInvite();
  }

  // Takes an offer whose sender will not listen: the transfer listens for it.
  static void AcceptAsListener(TMsnFileSession& transfer, const std::string& cookie) {
    transfer.HandleInvitation(ParseHeaders(Invite(cookie, "N")));
    transfer.Accept();
  }

  static std::string Invite(const std::string& cookie, const std::string& connectivity,
                            const std::string& file = "report.pdf", const std::string& size = "5000") {
    return "Application-Name: File Transfer\r\nApplication-GUID: " + std::string(FileTransferGuid) +
           "\r\nInvitation-Command: INVITE\r\nInvitation-Cookie: " + cookie + "\r\nApplication-File: " + file +
           "\r\nApplication-FileSize: " + size + "\r\nConnectivity: " + connectivity + "\r\n";
  }
  static std::string AcceptWithAddress(const std::string& cookie, std::uint16_t port, const std::string& authCookie,
                                       const std::string& senderConnect) {
    return "Invitation-Command: ACCEPT\r\nInvitation-Cookie: " + cookie +
           "\r\nLaunch-Application: FALSE\r\nRequest-Data: IP-Address:\r\nIP-Address: 127.0.0.1\r\nPort: " +
           std::to_string(port) + "\r\nAuthCookie: " + authCookie + "\r\nSender-Connect: " + senderConnect + "\r\n";
  }
  static std::string AcceptWithoutAddress(const std::string& cookie) {
    return "Invitation-Command: ACCEPT\r\nInvitation-Cookie: " + cookie +
           "\r\nLaunch-Application: FALSE\r\nRequest-Data: IP-Address:\r\nSender-Connect: FALSE\r\n";
  }
  static std::string CancelMessage(const std::string& cookie, const std::string& code) {
    return "Invitation-Command: CANCEL\r\nInvitation-Cookie: " + cookie + "\r\nCancel-Code: " + code + "\r\n";
  }

  TMsnConfig Saved = MsnConfig;
  TMsnSession Chat;
  TFakeFileIO Files;
  TTransferRecord Record;
  TMsnFileSession Transfer;
};
