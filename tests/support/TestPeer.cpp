/*
 * Starts the Python peer and turns a test's method calls into one-line control commands for it.
 * The constructor takes the control port from the process's ready record. Command then joins and
 * encodes the words, Result parses the answer, and the remaining calls build on Result, so an ERR
 * answer comes out as false, 0, nullopt or an empty list. Chats and transfers are copied into
 * plain structs, which are snapshots: ask again to see progress.
 */
#include "TestPeer.h"

namespace testing_server {
namespace {

// The members object is keyed by address, and the names stored under the keys are dropped. The
// braces fill PeerChat by position, so the order here must match the order of its fields.
PeerChat ReadChat(const Json& json) {
  PeerChat chat{static_cast<int>(json["chat"].Integer()), json["session"].String(), json["state"].String(), {}, {}};
  for (const auto& [email, name] : json["members"].Members()) chat.Members.push_back(email);
  // PeerMessage is filled by position too, and all seven fields are strings, so a swapped pair
  // would still compile.
  for (const auto& m : json["messages"].Items())
    chat.Messages.push_back({m["from"].String(), m["name"].String(), m["kind"].String(), m["content_type"].String(),
                             m["format"].String(), m["text"].String(), m["payload"].String()});
  return chat;
}

PeerTransfer ReadTransfer(const Json& json) {
  PeerTransfer t;
  t.Number = static_cast<int>(json["transfer"].Integer());
  // Any role other than "sender" counts as receiving.
  t.Sender = json["role"].String() == "sender";
  t.Listener = json["listener"].Bool();
  t.State = json["state"].String();
  t.Cookie = json["cookie"].String();
  t.Name = json["name"].String();
  t.Path = json["path"].String();
  t.Sha256 = json["sha256"].String();
  t.Bye = json["bye"].String();
  t.Error = json["error"].String();
  t.Size = json["size"].Integer();
  t.Bytes = json["bytes"].Integer();
  t.Commands = json["commands"].Strings();
  // The whole record is kept as well, so a test can look at fields that have no member of their
  // own.
  t.Record = json;
  return t;
}

// Windows passes the arguments as one JSON request, while other systems name the script and pass
// an argument list.
std::unique_ptr<ControlledProcess> StartPeer(const Ports& ports) {
  std::vector<std::string> args = {"--dispatch", "127.0.0.1:" + std::to_string(ports.Dispatch), "--nexus-port",
                                   std::to_string(ports.Https), "--ca", ports.CaFile};
#ifdef _WIN32
  std::string request = "{\"peer\": [";
  // The separator goes before each argument but the first, so two arguments give "a", "b" with no
  // trailing comma.
  for (size_t i = 0; i < args.size(); ++i) request += (i ? ", " : "") + JsonQuoted(args[i]);
  return std::make_unique<ControlledProcess>(request + "]}");
#else
  for (const char* flag : {"--quiet", "--stop-on-stdin-eof"}) args.push_back(flag);
  return std::make_unique<ControlledProcess>("msnftp_peer.py", args);
#endif
}

}  // namespace

// Only these four states are final. Everything else, including the empty state of a new
// PeerTransfer, counts as still running.
bool PeerTransfer::Ended() const {
  return State == "completed" || State == "failed" || State == "cancelled" || State == "peer-cancelled";
}

// Only the server's ports and certificate path are used, so the server must have filled them in
// before the peer is made.
TestPeer::TestPeer(const TestServer& server) : process_(StartPeer(server.ports())) {
  control_ = static_cast<int>(process_->Ready()["control"].Integer());
}

std::string TestPeer::Command(const std::vector<std::string>& words) const {
  std::string line;
  // Each word is encoded before the joining space is added, so a space inside a chat text cannot
  // split it into two words.
  for (const auto& word : words) line += (line.empty() ? "" : " ") + ControlWord(word);
  return ControlCommand(control_, line);
}

std::optional<Json> TestPeer::Result(const std::vector<std::string>& words) const {
  return ControlResult(Command(words));
}

bool TestPeer::SignIn(const std::string& email, const std::string& password, const std::string& status) const {
  return Result({"SIGNIN", email, password, status}).has_value();
}

// Both an ERR answer and an OK answer other than RINGING give 0.
int TestPeer::Call(const std::string& email) const {
  auto answer = Result({"CALL", email});
  return answer && (*answer)["answer"].String() == "RINGING" ? static_cast<int>((*answer)["chat"].Integer()) : 0;
}

bool TestPeer::Say(int chat, const std::string& text, const std::string& format) const {
  std::vector<std::string> words = {"SAY", std::to_string(chat), text};
  // An empty format is left out altogether instead of being sent as an empty fourth word.
  if (!format.empty()) words.push_back(format);
  return Result(words).has_value();
}

bool TestPeer::Typing(int chat) const { return Result({"TYPING", std::to_string(chat)}).has_value(); }

std::optional<PeerChat> TestPeer::Chat(int number) const {
  auto chat = Result({"CHAT", std::to_string(number)});
  if (!chat) return std::nullopt;
  return ReadChat(*chat);
}

std::vector<PeerChat> TestPeer::Chats() const {
  std::vector<PeerChat> chats;
  // An ERR answer and a peer without chats both give an empty list.
  if (auto all = Result({"CHATS"}))
    for (const auto& chat : all->Items()) chats.push_back(ReadChat(chat));
  return chats;
}

std::optional<PeerFile> TestPeer::MakeFile(const std::string& name, int64_t size, const std::string& seed) const {
  auto made = Result({"MAKEFILE", name, std::to_string(size), seed});
  if (!made) return std::nullopt;
  // The size is the one the peer reports, not the one asked for.
  return PeerFile{(*made)["path"].String(), (*made)["sha256"].String(), (*made)["size"].Integer()};
}

int TestPeer::Offer(int chat, const std::string& file, bool listen, const std::vector<std::string>& options) const {
  std::vector<std::string> words = {"OFFER", std::to_string(chat), file, listen ? "listen" : "connect"};
  // The options follow the four fixed words, in the order the caller gave them.
  words.insert(words.end(), options.begin(), options.end());
  auto offer = Result(words);
  return offer ? static_cast<int>((*offer)["transfer"].Integer()) : 0;
}

std::optional<PeerTransfer> TestPeer::Transfer(int number) const {
  auto transfer = Result({"TRANSFER", std::to_string(number)});
  if (!transfer) return std::nullopt;
  return ReadTransfer(*transfer);
}

std::vector<PeerTransfer> TestPeer::Transfers() const {
  std::vector<PeerTransfer> transfers;
  if (auto all = Result({"TRANSFERS"}))
    for (const auto& t : all->Items()) transfers.push_back(ReadTransfer(t));
  return transfers;
}

}  // namespace testing_server
