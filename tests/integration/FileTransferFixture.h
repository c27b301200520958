// Files through chats of the real plug-in in the test host, with the MSNFTP peer as the contact:
// the chat, offers made and received, the host's file sessions and their calls.
#pragma once

#include <cstring>
#include <random>

#include "AccountFixture.h"
#include "Sha256.h"
#include "TempFolder.h"
#include "TestPeer.h"

namespace kivhost {

inline constexpr int TransferWaitMs = 120000;

// Host transfer states (key 1006).
enum : int32_t {
  New = 0, Offered = 1, Opening = 2, Cancelled = 3, PeerCancelled = 4, Negotiating = 5, Moving = 6, Completed = 7,
  Failed = 8
};

inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    std::uint32_t word = generator();
    std::memcpy(&bytes[i], &word, 4);
  }
  return bytes;
}

class FileTransferFixture : public AccountFixture {
 protected:
  std::optional<int32_t> ChatState(uintptr_t chat) const {
    auto value = Host.Property(PropertyTarget::Session, chat, 1001);
    return value ? std::optional<int32_t>(value->Integer) : std::nullopt;
  }
  // Alice's chat with Bob, shown and with Bob in it.
  uintptr_t OpenChat(uintptr_t alice) {
    HostRecord request = records::SessionOpen(Bob);
    auto chat = static_cast<uintptr_t>(Host.CallService("Protocol/MSNP8/Session/Open", alice, request.Address()));
    EXPECT_TRUE(Host.RunUntil(
        [&] {
          auto caption = Host.Property(PropertyTarget::Session, chat, 1000);
          return ChatState(chat) == 1 && caption && caption->Text != u"MSNP8(0)";
        },
        15000));
    return chat;
  }
  // The chat of the account's that another account opened, once it is shown; 0 if none is.
  uintptr_t WaitShownChat(uintptr_t connection) {
    uintptr_t shown = 0;
    Host.RunUntil(
        [&] {
          for (uintptr_t chat : Host.Sessions())
            if (Host.Objects().Owner(ObjectKind::Session, chat) == connection) shown = chat;
          return shown != 0 && ChatState(shown) == 1;
        },
        15000);
    return shown != 0 && ChatState(shown) == 1 ? shown : 0;
  }
  // Alice signed in, the MSNFTP peer signed in as Bob, and a chat between them.
  uintptr_t ChatWithPeer(const std::string& settings = "") {
    Start({}, settings);
    Peer = std::make_unique<testing_server::TestPeer>(*Server);
    EXPECT_TRUE(Peer->Started());
    EXPECT_TRUE(Peer->SignIn(Bob, "hunter2"));
    uintptr_t alice = SignIn(Alice, "secret");
    return OpenChat(alice);
  }

  std::optional<int32_t> Int(uintptr_t fileSession, uint32_t key) const {
    auto value = Host.Property(PropertyTarget::FileSession, fileSession, key);
    return value ? std::optional<int32_t>(value->Integer) : std::nullopt;
  }
  bool WaitState(uintptr_t fileSession, int32_t state, int timeoutMs = 15000) {
    return Host.RunUntil([&] { return Int(fileSession, 1006) == state; }, timeoutMs);
  }
  bool WaitEnded(uintptr_t fileSession, int timeoutMs = TransferWaitMs) {
    return Host.RunUntil(
        [&] {
          std::optional<int32_t> state = Int(fileSession, 1006);
          return state == Completed || state == Failed || state == Cancelled || state == PeerCancelled;
        },
        timeoutMs);
  }
  // The next file session the host gets, once its offer is shown.
  uintptr_t WaitNewFileSession(std::size_t known) {
    uintptr_t found = 0;
    Host.RunUntil(
        [&] {
          std::vector<uintptr_t> all = Host.FileSessions();
          if (all.size() > known && Int(all.back(), 1006) == Offered) found = all.back();
          return found != 0;
        },
        15000);
    return found;
  }

  // A file of the user's, in a folder of the test's own.
  std::filesystem::path UserFile(const std::string& name, const std::string& content) {
    Outbox.Write(name, content);
    return Outbox.Path(name);
  }
  uintptr_t Offer(uintptr_t chat, const std::filesystem::path& file) {
    std::string folder = file.parent_path().string();
    folder += static_cast<char>(std::filesystem::path::preferred_separator);
    HostRecord record = records::FileOpen(file.filename().string(), folder);
    return static_cast<uintptr_t>(Host.CallService("Protocol/MSNP8/FileSession/Open", chat, record.Address()));
  }
  intptr_t FileService(const std::string& service, uintptr_t fileSession) {
    return Host.CallService("Protocol/MSNP8/FileSession/" + service, fileSession, 0);
  }

  std::optional<testing_server::PeerTransfer> WaitPeerTransfer(int number, const std::function<bool(const testing_server::PeerTransfer&)>& done,
                                               int timeoutMs = TransferWaitMs) {
    std::optional<testing_server::PeerTransfer> transfer;
    Host.RunUntil(
        [&] {
          transfer = Peer->Transfer(number);
          if (transfer && done(*transfer)) return true;
          Host.RunFor(20);
          return false;
        },
        timeoutMs);
    return transfer;
  }

  // The host calls about file sessions from the call at index on, as "Create", "Delete", "KEY=VALUE"
  // and "log" for a run of transfer log lines.
  std::vector<std::string> FileCalls(std::size_t from) const {
    std::vector<std::string> calls;
    std::vector<HostCall> all = Host.Calls();
    for (std::size_t i = from; i < all.size(); ++i) {
      const HostCall& call = all[i];
      if (call.Kind != CallKind::HostService) continue;
      if (call.Service == "System/FileSession/Create") {
        calls.push_back("Create");
      } else if (call.Service == "System/FileSession/Delete") {
        calls.push_back("Delete " + std::to_string(call.WParam));
      } else if (call.Service == "System/FileSession/SetInfo") {
        // "file session H key K = V -> RESULT"
        std::string summary = call.Summary.substr(call.Summary.find(" key ") + 5);
        summary = summary.substr(0, summary.find(" -> "));
        calls.push_back(summary.replace(summary.find(" = "), 3, "="));
      } else if (call.Service == "Addin/ComLog/Log" && call.Summary.starts_with("F") &&
                 (calls.empty() || calls.back() != "log")) {
        calls.push_back("log");
      }
    }
    return calls;
  }

  // The auth cookie announced for the transfer shows in no line of the communication log, neither
  // in the invitations that the chat carried nor in the MSNFTP lines.
  void ExpectAuthCookieHidden(const testing_server::PeerTransfer& transfer) const {
    std::vector<std::string> cookies;
    for (const auto& invitation : transfer.Record["invitations"].Items())
      for (const std::string& value : {invitation["sent"]["AuthCookie"].String(), invitation["received"]["authcookie"].String()})
        if (!value.empty()) cookies.push_back(value);
    ASSERT_FALSE(cookies.empty());
    for (const std::string& cookie : cookies) {
      std::regex shown("(AuthCookie *[:=] *|USR [^ ]+ )" + cookie + "(\\r|\\n|$)");
      for (const std::string& line : Host.LogLines()) EXPECT_FALSE(std::regex_search(line, shown)) << line;
    }
  }

  TempFolder Outbox;
  std::unique_ptr<testing_server::TestPeer> Peer;
};

}  // namespace kivhost
