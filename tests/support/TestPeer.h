// The MSNFTP peer of tests/peers (msnftp_peer.py) as the other side of a chat or a file transfer:
// a client of a TestServer that signs in as one account, started for a test and driven through
// its control port (README.md there lists the commands). Every command answers once the peer has
// done its own part, never waiting for the plug-in, so a test calls them between runs of its loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ControlledProcess.h"
#include "TestServer.h"

namespace testing_server {

// One MSG the peer received in a chat.
struct PeerMessage {
  std::string From, Name;
  std::string Kind;         // "text", "typing" or "invitation"
  std::string ContentType;
  std::string Format;       // the X-MMS-IM-Format value
  std::string Text;         // the body
  std::string Payload;      // the whole payload, byte for byte
};

struct PeerChat {
  int Number = 0;
  std::string Session, State;       // State: "opening", "ready" or "ended"
  std::vector<std::string> Members;  // the other participants present now
  std::vector<PeerMessage> Messages;
};

// A transfer as the peer sees it. State: "inviting", "invited", "accepting", "listening",
// "connecting", "negotiating", "transferring", then "completed", "failed", "cancelled" (this side
// sent CANCEL) or "peer-cancelled".
struct PeerTransfer {
  int Number = 0;
  bool Sender = false, Listener = false;
  std::string State, Cookie, Name, Path, Sha256, Bye, Error;
  int64_t Size = 0, Bytes = 0;
  std::vector<std::string> Commands;  // the MSNFTP lines, each after ">" (sent) or "<" (received)
  Json Record;                        // all of it, with the invitation fields sent and received

  bool Ended() const;
};

struct PeerFile {
  std::string Path, Sha256;
  int64_t Size = 0;
};

class TestPeer {
 public:
  explicit TestPeer(const TestServer& server);
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  bool Started() const { return control_ != 0; }

  // One command of words (each percent-encoded here); the answer line, "OK ..." or "ERR ...".
  std::string Command(const std::vector<std::string>& words) const;
  // The JSON of an OK answer; nullopt for ERR.
  std::optional<Json> Result(const std::vector<std::string>& words) const;

  bool SignIn(const std::string& email, const std::string& password, const std::string& status = "NLN") const;
  // Opens a chat of its own and calls email; the chat's number, or 0 (also when the CAL failed).
  int Call(const std::string& email) const;
  bool Say(int chat, const std::string& text, const std::string& format = "") const;
  bool Typing(int chat) const;
  std::optional<PeerChat> Chat(int number) const;
  std::vector<PeerChat> Chats() const;

  // A file of size pseudo-random bytes (the same for the same seed) in the peer's folder.
  std::optional<PeerFile> MakeFile(const std::string& name, int64_t size, const std::string& seed = "0") const;
  // Offers the file in the chat; the transfer's number, or 0. options: as OFFER takes them.
  int Offer(int chat, const std::string& file, bool listen, const std::vector<std::string>& options = {}) const;
  std::optional<PeerTransfer> Transfer(int number) const;
  std::vector<PeerTransfer> Transfers() const;

 private:
  std::unique_ptr<ControlledProcess> process_;
  int control_ = 0;
};

}  // namespace testing_server
