/*
 * Ties typed account commands to the host: each handler works out the account from the line, asks
 * the host for a service call or for properties, and prints the answer. Request enters a new
 * connection in the book under a number, and the other commands use that number to find the
 * connection again. States, names and statuses are not kept here but read from the host's
 * properties at each use. LastFailure_ carries a failure's reason from NoteFailure to
 * ReportChange, which hands it to DescribeChange.
 */
#include "AccountConsole.h"

#include "AccountRequests.h"
#include "ChangeReporter.h"
#include "ContactView.h"
#include "IniSettings.h"
#include "MsnCodes.h"
#include "RecordDecoding.h"

namespace kivhost {

namespace {

// Keys of a connection's properties; StatusKey is also read from a member, in Wait.
constexpr uint32_t SignInNameKey = 1000, NameKey = 1001, StatusKey = 1002, CaptionKey = 2001, StateKey = 2002;
constexpr int DefaultWaitMs = 15000;

const char* StateText(int32_t state) { return state == 1 ? "signed in" : state == 2 ? "signing in" : "signed out"; }

}  // namespace

// The handlers hold this object's address, so it must stay alive and in place as long as the
// console can run them.
AccountConsole::AccountConsole(KivHost& host, Console& console, std::ostream& out, std::filesystem::path iniFile)
    : Host_(host), Out_(out), IniFile_(std::move(iniFile)) {
  // One handler serves all these commands, since Request parses the whole line again and tells
  // them apart by its first word.
  for (const AccountCommandSpec& spec : AccountCommands())
    console.Add(spec.Name, spec.Usage, [this](const CommandLine& line) { Request(line); });
  console.Add("accounts", "accounts  (number, sign-in name, caption, state, status)",
              [this](const CommandLine&) { PrintAccounts(); });
  console.Add("contacts", "contacts [N]  (groups with their members, status, display name and lists)",
              [this](const CommandLine& line) { PrintContacts(line); });
  console.Add("wait", "wait N signedin [MS] | wait N NAME CODE [MS]  (runs the loop until then, 15 s at most)",
              [this](const CommandLine& line) { Wait(line); });
}

std::optional<PropertyValue> AccountConsole::ConnectionValue(uintptr_t connection, uint32_t key) const {
  return Host_.Property(PropertyTarget::Connection, connection, key);
}

int32_t AccountConsole::State(uintptr_t connection) const {
  // The object is checked first, so a connection that is gone counts as signed out whatever its
  // StateKey property still holds.
  if (!Host_.Objects().Exists(ObjectKind::Connection, connection)) return 0;
  std::optional<PropertyValue> state = ConnectionValue(connection, StateKey);
  return state ? state->Integer : 0;
}

void AccountConsole::Request(const CommandLine& line) {
  ParsedRequest parsed = ParseAccountRequest(line, Book_);
  if (!parsed.Request) {
    Out_ << parsed.Error << "\n";
    return;
  }
  AccountRequest& request = *parsed.Request;
  // The arguments may point at the record or text inside parsed, which therefore has to live until
  // the call returns.
  intptr_t result = Host_.CallService(ConnectionServices + request.Service, request.WParam(), request.LParam());
  if (request.Service == "Connect") {
    // For Connect the result is the new connection itself, with 0 for a refusal; for the other
    // services 0 means the connection is unknown.
    if (result == 0) {
      Out_ << "the host refused the connection\n";
      return;
    }
    // A reason left over from an earlier attempt must not be shown for this one.
    LastFailure_.clear();
    int number = Book_.Add(static_cast<uintptr_t>(result));
    Out_ << "account " << number << ": " << line[1] << " signing in through "
         << ReadIniSetting(IniFile_, "Connection", "MsnHost", "messenger.hotmail.com") << ":"
         << ReadIniSetting(IniFile_, "Connection", "MsnPort", "1863") << "\n";
    return;
  }
  if (result == 0) {
    Out_ << "account " << request.Account << ": the plug-in no longer knows this connection\n";
    return;
  }
  Out_ << "account " << request.Account << ": " << request.Service << " sent\n";
}

std::string AccountConsole::AccountLine(int number, uintptr_t connection) const {
  auto text = [&](uint32_t key) {
    auto value = ConnectionValue(connection, key);
    return value ? ToUtf8(value->Text) : std::string();
  };
  int32_t state = State(connection);
  auto status = ConnectionValue(connection, StatusKey);
  // StatusCode gets 0 for a signed-out account, even if an old status is still stored.
  return std::to_string(number) + ": " + text(SignInNameKey) + " \"" + text(NameKey) + "\", caption \"" +
         text(CaptionKey) + "\", " + StateText(state) + ", " + StatusCode(state && status ? status->Integer : 0);
}

void AccountConsole::PrintAccounts() {
  if (Book_.All().empty()) Out_ << "no accounts (signin NAME PASSWORD [STATUS])\n";
  for (const auto& [number, connection] : Book_.All()) Out_ << AccountLine(number, connection) << "\n";
}

void AccountConsole::PrintContacts(const CommandLine& line) {
  std::optional<uintptr_t> only = line.Number(1);
  // The size check tells "contacts" alone, which lists every account, from a word that is no
  // number or names no account.
  if (line.size() > 1 && (!only || !Book_.Handle(static_cast<int>(*only)))) {
    Out_ << "no account \"" << line[1] << "\" (see accounts)\n";
    return;
  }
  for (const auto& [number, connection] : Book_.All()) {
    if (only && *only != static_cast<uintptr_t>(number)) continue;
    Out_ << "account " << AccountLine(number, connection) << "\n"
         << FormatContactView(BuildContactView(Host_.Objects(), Host_.Properties(), connection));
  }
}

void AccountConsole::Wait(const CommandLine& line) {
  std::optional<uintptr_t> number = line.Number(1);
  std::optional<uintptr_t> connection = number ? Book_.Handle(static_cast<int>(*number)) : std::nullopt;
  if (!connection) {
    Out_ << "no account \"" << line.Word(1) << "\" (see accounts)\n";
    return;
  }
  std::function<bool()> done;
  std::string what;
  // Index of the optional time limit: "wait 2 signedin 5000" has it at word 3, "wait 2 NAME BSY
  // 5000" at word 4.
  size_t msWord = 3;
  if (line.Word(2) == "signedin") {
    what = "signed in";
    // A sign-in that fails ends the wait too.
    done = [this, c = *connection] { return State(c) != 2; };
  } else if (std::optional<uint32_t> status = ParseStatus(line.Word(3)); status && line.size() > 3) {
    std::string name = line[2];
    what = name + " " + StatusCode(static_cast<int32_t>(*status));
    done = [this, c = *connection, name, s = static_cast<int32_t>(*status)] {
      // A member without a status yet counts as not reached, so the wait goes on.
      auto value = Host_.MemberProperty(c, 0, name, StatusKey);
      return value && value->Integer == s;
    };
    msWord = 4;
  } else {
    Out_ << "usage: wait N signedin [MS] | wait N NAME CODE [MS]\n";
    return;
  }
  std::optional<uintptr_t> ms = line.Number(msWord);
  bool reached = Host_.RunUntil(done, ms ? static_cast<int>(*ms) : DefaultWaitMs);
  // The wait also ends when the state falls from 2 to 0: reached is then true, but the account is
  // signed out, so the state is read once more.
  if (reached && what == "signed in" && State(*connection) != 1) {
    Out_ << "not reached: account " << *number << " is signed out\n";
    return;
  }
  Out_ << (reached ? "reached: " : "timed out waiting for: ") << "account " << *number << " " << what << "\n";
}

void AccountConsole::ReportChange(const PropertyWrite& write, const std::optional<PropertyValue>& previous) {
  // The text must be made before the reason is cleared below. A write of state 2 keeps the reason,
  // as that sign-in is still under way.
  if (std::optional<std::string> text = DescribeChange(write, previous, Host_.Properties(), Book_, LastFailure_))
    Out_ << *text << std::endl;
  // A reason serves the one sign-in that it ended.
  if (write.Address.Target == PropertyTarget::Connection && write.Address.Key == StateKey && write.Value.Integer != 2)
    LastFailure_.clear();
}

}  // namespace kivhost
