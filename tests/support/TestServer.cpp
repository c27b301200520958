/*
 * Runs the server script as a child process for a test and turns its JSON answers into plain
 * structs. The constructor starts the child and copies the ports from its first output line; later
 * queries go out as text through Control, and ControlResult parses the answers. A failed query
 * comes back as an empty list, nullopt or false, so an empty list alone does not prove that
 * nothing happened. The child and its temporary folder live as long as the TestServer.
 */
#include "TestServer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <stdlib.h>
#endif

namespace testing_server {
namespace {

// A missing JSON member reads as a null value, so its field ends up empty, zero or false instead
// of raising an error. The braced rows are positional and must follow the field order of
// RelayedMessage and SwitchboardParticipant.
SwitchboardRecord ReadSwitchboard(const Json& json) {
  SwitchboardRecord board;
  board.Id = json["id"].String();
  board.Open = json["open"].Bool();
  board.Members = json["members"].Strings();
  for (const auto& m : json["relayed"].Items())
    board.Relayed.push_back({m["from"].String(), m["to"].Strings(), m["payload"].String()});
  for (const auto& p : json["participants"].Items())
    board.Participants.push_back({static_cast<int>(p["connection"].Integer()), p["account"].String(),
                                  p["open"].Bool(), p["received"].Strings()});
  return board;
}

// Starts the server; folder receives the temporary folder to remove afterwards, if any.
std::unique_ptr<ControlledProcess> StartServer(const std::string& accountsJson,
                                               const std::vector<std::string>& switches, std::string& folder) {
#ifdef _WIN32
  // The launcher writes the accounts file and keeps the certificates. The request is one line:
  // the new lines between the file's JSON values are only blanks.
  (void)folder;
  std::string accounts = accountsJson;
  std::replace_if(accounts.begin(), accounts.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  std::string request = "{\"accounts\": " + accounts + ", \"switches\": [";
  // The separator goes before every switch but the first: switches a and b give ["a", "b"], and
  // none gives [].
  for (size_t i = 0; i < switches.size(); ++i) request += (i ? ", " : "") + JsonQuoted(switches[i]);
  return std::make_unique<ControlledProcess>(request + "]}");
#else
  // mkdtemp overwrites the six X in place, so the pattern must be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "msnp8-server-XXXXXX").string();
  folder = mkdtemp(pattern.data());
  std::string accounts = folder + "/accounts.json";
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // child starts.
  std::ofstream(accounts) << accountsJson;
  std::vector<std::string> args = {"--accounts", accounts, "--port", "0", "--cert-dir", folder + "/certs",
                                   "--quiet", "--stop-on-stdin-eof", "--log", folder + "/server.log"};
  args.insert(args.end(), switches.begin(), switches.end());
  return std::make_unique<ControlledProcess>("msnp8_server.py", args);
#endif
}

}  // namespace

// StartServer fills folder_ while process_ is being initialized, so folder_ must stay declared
// before process_ in the class.
TestServer::TestServer(const std::string& accountsJson, const std::vector<std::string>& switches)
    : process_(StartServer(accountsJson, switches, folder_)) {
  // If the child did not start, this is a null value: every port becomes 0 and Started() answers
  // false.
  const Json& ready = process_->Ready();
  ports_.Dispatch = static_cast<int>(ready["dispatch"].Integer());
  ports_.Notification = static_cast<int>(ready["ns"].Integer());
  ports_.Switchboard = static_cast<int>(ready["sb"].Integer());
  ports_.Https = static_cast<int>(ready["https"].Integer());
  ports_.Gateway = static_cast<int>(ready["gateway"].Integer());
  ports_.Control = static_cast<int>(ready["control"].Integer());
  ports_.CaFile = ready["ca"].String();
}

TestServer::~TestServer() {
  // The child must go first, since its log and certificates lie in the folder removed next.
  process_.reset();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string TestServer::Control(const std::string& command) const { return ControlCommand(ports_.Control, command); }

// Flattens the records in answer order: connections with lines a, b and then c give a, b, c, with
// no mark between them.
std::vector<std::string> TestServer::Received(const std::string& account) const {
  std::vector<std::string> lines;
  if (auto records = ControlResult(Control("LINES " + ControlWord(account))))
    for (const auto& record : records->Items())
      for (const auto& line : record["received"].Items()) lines.push_back(line.String());
  return lines;
}

std::vector<SwitchboardRecord> TestServer::Switchboards() const {
  std::vector<SwitchboardRecord> boards;
  if (auto all = ControlResult(Control("SB")))
    for (const auto& board : all->Items()) boards.push_back(ReadSwitchboard(board));
  return boards;
}

std::optional<SwitchboardRecord> TestServer::Switchboard(const std::string& selector) const {
  auto board = ControlResult(Control("SB " + ControlWord(selector)));
  if (!board) return std::nullopt;
  return ReadSwitchboard(*board);
}

// An OK answer counts as success whatever its JSON holds.
bool TestServer::CloseSwitchboard(const std::string& selector) const {
  return ControlResult(Control("SBCLOSE " + ControlWord(selector))).has_value();
}

// The pointers lead into Participants, so the record must outlive them and that vector must not
// change meanwhile.
std::vector<const SwitchboardParticipant*> SwitchboardRecord::Of(const std::string& account) const {
  std::vector<const SwitchboardParticipant*> found;
  for (const auto& p : Participants)
    if (p.Account == account) found.push_back(&p);
  return found;
}

// The group ids skip 2 and 4, so an id differs from its position in the list.
std::string DemoAccounts() {
  return R"({"accounts": [
    {"email": "alice@example.com", "password": "secret", "name": "Alice Example", "list_version": 12,
     "blp": "AL", "gtc": "A",
     "groups": [{"id": 0, "name": "Other Contacts"}, {"id": 1, "name": "Friends"}, {"id": 3, "name": "Work"},
                {"id": 5, "name": "Family"}],
     "contacts": [
       {"email": "bob@example.com", "name": "Bob", "lists": ["FL", "AL"], "groups": [1]},
       {"email": "carol@example.com", "name": "Carol 100%", "lists": ["BL"]},
       {"email": "dave@example.com", "name": "Dave", "lists": ["AL"]}
     ],
     "mail": {"initial": true, "inbox_unread": 3, "folders_unread": 2}},
    {"email": "bob@example.com", "password": "hunter2", "name": "Bob", "list_version": 5,
     "groups": [{"id": 0, "name": "Other Contacts"}],
     "contacts": [{"email": "alice@example.com", "name": "Alice Example", "lists": ["FL", "AL"], "groups": [0]}],
     "mail": {"initial": false}}
  ]})";
}

}  // namespace testing_server
