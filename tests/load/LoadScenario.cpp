/*
 * Builds the accounts of a load run and drives them through the host against the test server:
 * sign-in, waves of presence rounds and chats, sign-out. Run calls the steps in order and stops at
 * the first that returns false. Expected statuses, names and texts are computed from account,
 * chat, side and round numbers, so sending and checking use the same formulas and must change
 * together. Waiting is done by turning the host's loop; messages come back through MessageArrived,
 * which finds their chat in BySession_ and keeps the tallies in Findings_.
 */
#include "LoadScenario.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "HostRecords.h"
#include "RecordDecoding.h"

namespace load {
namespace {

using Clock = std::chrono::steady_clock;

// Statuses by their values: 0 FLN, 1 NLN, 2 BSY, 3 IDL, 4 BRB, 5 AWY, 6 PHN, 7 LUN.
const char* const StatusCodes[] = {"FLN", "NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN"};
// Has to equal the length of StatusCodes: OtherStatus takes its remainder by it, and the result
// indexes that table.
constexpr int StatusCount = 8;
// What the accounts change to themselves, round after round: anything but offline and hidden,
// which would close them to chats.
constexpr std::int32_t OwnStatuses[] = {2, 5, 4, 6, 7, 3, 1};
// Has to equal the length of OwnStatuses, which is indexed by a remainder of it.
constexpr int OwnStatusCount = 7;

constexpr std::uint32_t NameKey = 1001, StatusKey = 1002, StateKey = 2002;
// Lines of one announcement to the server's RAW command: its control lines must stay short.
constexpr int LinesPerAnnouncement = 200;

// Sent with each message and compared on arrival, so a face name damaged on the way makes the
// message count as garbled.
const std::u16string FontFace = u"ＭＳ ゴシック";

std::string AccountName(int index) { return "load" + std::to_string(index + 1) + "@example.com"; }
// What an account calls itself: its first name, and from round 1 on the round's own.
std::string DisplayName(int index, int round) {
  // The round is part of the name, so a name left over from an earlier round cannot pass the
  // check. A status alone could, as the statuses come round again.
  return "ロード " + std::to_string(index + 1) + (round == 0 ? "" : " (" + std::to_string(round) + ")");
}
std::string OtherName(int index) { return "other" + std::to_string(index + 1) + "@example.com"; }
std::string OtherDisplayName(int index) { return "Other " + std::to_string(index + 1); }

// Neighbouring accounts differ, and so does one account from one round to the next: account 2 in
// round 6 takes index 8 % 7 = 1, status 5 (AWY).
std::int32_t OwnStatus(int account, int round) { return OwnStatuses[(account + round) % OwnStatusCount]; }
// Includes 0, so some of these contacts go offline: viewer 1, contact 3, round 4 gives 8 % 8 = 0
// (FLN), and the next round brings the contact back as 1 (NLN).
std::int32_t OtherStatus(int viewer, int other, int round) { return (viewer + other + round) % StatusCount; }

// The text of one message: which chat, which side, which in the sender's sequence.
std::u16string MessageText(int chat, int side, int sequence) {
  // This part must stay ASCII, because the next line widens it char by char without decoding.
  // SequenceOf relies on the first '#' standing right before the number.
  std::string head = "chat " + std::to_string(chat) + " side " + std::to_string(side) + " #" + std::to_string(sequence);
  return std::u16string(head.begin(), head.end()) + u" 負荷のテストです";
}

// The sequence number of a text made by MessageText, or -1.
int SequenceOf(const std::u16string& text) {
  std::size_t hash = text.find(u'#');
  if (hash == std::u16string::npos) return -1;
  int sequence = 0;
  std::size_t at = hash + 1;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) sequence = sequence * 10 + (text[at] - u'0');
  // No digit after the '#' leaves at where it began, which tells "#" from "#0".
  return at == hash + 1 ? -1 : sequence;
}

// How far the callee is from the caller among the accounts: chats go round the accounts, each
// round one step further.
int Offset(int chat, int accounts) { return 1 + chat / accounts; }

// Conditions that scan every contact of every account are looked at a few times a second only.
constexpr auto ScanEvery = std::chrono::milliseconds(100);

}  // namespace

// Returns what a shape must fulfil, or an empty string when it is fine. The order matters: the
// remainders in the loop need the check on Accounts first.
std::string LoadShape::Problem() const {
  if (Accounts < 2) return "at least two accounts";
  if (Contacts < Accounts - 1) return "every account has every other as a contact: contacts >= accounts - 1";
  if (Chats < 0 || Messages < 0 || PresenceRounds < 0 || Waves < 1) return "negative counts, or no wave";
  // Each pair of accounts chats at most once, or a new chat would take over the window of the
  // earlier one.
  std::set<std::pair<int, int>> pairs;
  for (int c = 0; c < Chats; ++c) {
    int caller = c % Accounts, callee = (caller + Offset(c, Accounts)) % Accounts;
    // The pair is stored smaller index first, so a chat back the other way counts as the same
    // pair. With 4 accounts, chats 0 to 3 pair neighbours, 4 and 5 give 0-2 and 1-3, and chat 6
    // would be 2-0 again: 6 chats are the most, 4 * 3 / 2.
    if (!pairs.insert(std::minmax(caller, callee)).second) return "more chats than distinct pairs of accounts";
  }
  if (Chats > 0 && Messages < 2 * Chats) return "at least one message each way in every chat";
  return "";
}

// Gives each account all the others as contacts and fills up to shape.Contacts with made-up
// addresses that never sign in: 3 accounts of 10 contacts have 2 real ones and 8 others. Passwords
// and names follow the same numbering as SignIn and DisplayName, and nothing is escaped, so they
// must stay free of quotes and backslashes.
std::string LoadAccounts(const LoadShape& shape) {
  std::string json = "{\"accounts\": [";
  for (int i = 0; i < shape.Accounts; ++i) {
    json += i ? ",\n" : "\n";
    json += "{\"email\": \"" + AccountName(i) + "\", \"password\": \"pass" + std::to_string(i + 1) +
            "\", \"name\": \"" + DisplayName(i, 0) + "\", \"groups\": [{\"id\": 0, \"name\": \"Other Contacts\"}, {\"id\": 1, \"name\": \"負荷\"}], \"contacts\": [";
    int written = 0;
    for (int j = 0; j < shape.Accounts; ++j) {
      if (j == i) continue;
      // The count before the increment decides the separator, so the first contact gets none; the
      // loop below goes on with the same count.
      json += written++ ? ", " : "";
      json += "{\"email\": \"" + AccountName(j) + "\", \"name\": \"" + DisplayName(j, 0) + "\", \"groups\": [1]}";
    }
    for (int k = 0; k < shape.Contacts - (shape.Accounts - 1); ++k) {
      json += written++ ? ", " : "";
      json += "{\"email\": \"" + OtherName(k) + "\", \"name\": \"" + OtherDisplayName(k) + "\"}";
    }
    json += "]}";
  }
  return json + "\n]}";
}

// The counts of sent and received are compared as well as the single faults.
bool LoadFindings::Clean() const {
  return Lost == 0 && OutOfOrder == 0 && Duplicated == 0 && Garbled == 0 && PresenceMismatches == 0 &&
         ErrorNotices == 0 && HostErrors == 0 && Failures.empty() && MessagesReceived == MessagesSent;
}

void PrintFindings(const LoadFindings& f, std::ostream& out) {
  out << "messages: " << f.MessagesSent << " sent, " << f.MessagesReceived << " received; lost " << f.Lost
      << ", out of order " << f.OutOfOrder << ", duplicated " << f.Duplicated << ", garbled " << f.Garbled << "\n"
      << "presence: " << f.PresenceChanges << " statuses given, " << f.PresenceMismatches
      << " contacts not showing their last one\n"
      << "error notices: " << f.ErrorNotices << "; faults the host found: " << f.HostErrors << "\n";
  for (const std::string& failure : f.Failures) out << "FAILED: " << failure << "\n";
}

LoadScenario::LoadScenario(const LoadShape& shape, kivhost::KivHost& host, const testing_server::TestServer& server,
                           std::ostream& progress)
    : Shape_(shape), Host_(host), Server_(server), Progress_(progress) {
  // The position in Accounts_ is the account's number everywhere, and SignIn fills Connections_ in
  // the same order.
  for (int i = 0; i < shape.Accounts; ++i) Accounts_.push_back(AccountName(i));
  for (int k = 0; k < shape.Contacts - (shape.Accounts - 1); ++k) Others_.push_back(OtherName(k));
  // Uses the same caller and callee formula as LoadShape::Problem, whose check for distinct pairs
  // holds only while the two agree. The shape has to have passed that check before construction,
  // since this divides by the number of accounts.
  for (int c = 0; c < shape.Chats; ++c) {
    Chat chat;
    chat.Caller = c % shape.Accounts;
    chat.Callee = (chat.Caller + Offset(c, shape.Accounts)) % shape.Accounts;
    Chats_.push_back(std::move(chat));
  }
  Host_.OnMessage = [this](const kivhost::ReceivedMessage& message) { MessageArrived(message); };
  Host_.OnNotice = [this](const kivhost::Notice& notice) {
    if (notice.Kind != 1) return;
    // Each error notice is counted, but only the first becomes a failure text, so that a flood of
    // them does not bury the report. MessageArrived does the same with its counters.
    if (Findings_.ErrorNotices++ == 0) Fail("error notice \"" + kivhost::ToUtf8(notice.Text) + "\"");
  };
}

LoadScenario::~LoadScenario() {
  // Both handlers hold this, so the host has to outlive the scenario and must not call them
  // afterwards.
  Host_.OnMessage = nullptr;
  Host_.OnNotice = nullptr;
}

const LoadFindings& LoadScenario::Run() {
  if (std::string problem = Shape_.Problem(); !problem.empty()) {
    Fail("shape: " + problem);
    return Findings_;
  }
  bool going = SignIn();
  // Runs on through all waves, and the messages of a wave take a number of their own: with 3
  // presence rounds a wave, the first uses 1 to 3 and 4 for its messages, the second 5 to 7 and 8.
  // Names and statuses thus change at each use.
  int round = 0;
  for (int wave = 1; going && wave <= Shape_.Waves; ++wave) {
    std::string name = "wave " + std::to_string(wave);
    for (int r = 1; going && r <= Shape_.PresenceRounds; ++r) {
      going = PresenceRound(++round);
      if (going) Step(name + " presence round " + std::to_string(r));
    }
    if (going && Shape_.Chats > 0) {
      going = OpenChats();
      if (going) Step(name + " chats open");
      going = going && WriteMessages(++round);
      if (going) Step(name + " messages");
      going = going && CloseChats();
      if (going) Step(name + " chats closed");
    }
  }
  // Skipped after a failed step. Its result is not needed, as it has reported its own failure.
  if (going) SignOut();
  // Read last, so that faults found during sign-out are counted too.
  Findings_.HostErrors = static_cast<std::int64_t>(Host_.Errors().size());
  if (Findings_.HostErrors > 0) Findings_.Failures.push_back("host: " + Host_.Errors().front());
  return Findings_;
}

void LoadScenario::Fail(const std::string& text) {
  Findings_.Failures.push_back(text);
  Progress_ << "FAILED: " << text << std::endl;
}

void LoadScenario::Step(const std::string& name) {
  if (OnStepDone) OnStepDone(name);
}

// Turns the host's loop until done holds or the time is up. The condition is tested at once, then
// after every checkEvery, and a last time at the deadline, so something that came true in the last
// interval still counts. Handlers such as MessageArrived can run inside, so done may look at what
// they change.
bool LoadScenario::Wait(const std::function<bool()>& done, int timeoutMs, std::chrono::milliseconds checkEvery) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    // Cut to the deadline, so that a long checkEvery does not stretch the wait.
    const Clock::time_point check = std::min(deadline, now + checkEvery);
    do {
      Host_.RunFor(1);
      if (OnTurn) OnTurn();
    } while (Clock::now() < check);
  }
}

std::int32_t LoadScenario::ShownStatus(int viewer, const std::string& contact) const {
  auto value = Host_.MemberProperty(Connections_[static_cast<std::size_t>(viewer)], 0, contact, StatusKey);
  // -1 is no status, so a contact without the property never matches an expected one.
  return value ? value->Integer : -1;
}

// --- the steps -----------------------------------------------------------------------------

bool LoadScenario::SignIn() {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < Shape_.Accounts; ++i) {
    kivhost::HostRecord record = kivhost::records::Connect(Account(i), "pass" + std::to_string(i + 1), 1);
    auto handle = static_cast<std::uintptr_t>(Host_.CallService("Protocol/MSNP8/Connection/Connect", record.Address()));
    if (handle == 0) {
      Fail("Connect refused for " + Account(i));
      return false;
    }
    Connections_.push_back(handle);
  }
  // Requires state 1 and status 1 of each connection, and each of the other accounts shown as 1 in
  // its list. The first one missing ends the scan.
  auto signedIn = [this] {
    for (int i = 0; i < Shape_.Accounts; ++i) {
      auto state = Host_.Property(kivhost::PropertyTarget::Connection, Connections_[std::size_t(i)], StateKey);
      auto status = Host_.Property(kivhost::PropertyTarget::Connection, Connections_[std::size_t(i)], StatusKey);
      if (!state || state->Integer != 1 || !status || status->Integer != 1) return false;
      for (int j = 0; j < Shape_.Accounts; ++j)
        if (j != i && ShownStatus(i, Account(j)) != 1) return false;
    }
    return true;
  };
  // The limit grows by a second per account: 50 accounts get 110 s.
  if (!Wait(signedIn, 60000 + 1000 * Shape_.Accounts, ScanEvery)) {
    Fail("not every account signed in and showing the others online");
    return false;
  }
  auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Progress_ << "sign-in: " << Shape_.Accounts << " accounts of " << Shape_.Contacts << " contacts, each showing the other "
            << Shape_.Accounts - 1 << " online, in " << seconds << " s" << std::endl;
  Step("signed in");
  return true;
}

// Has the server send one account the presence lines of its made-up contacts, as nobody signs in
// for them. The lines go out in groups: 450 contacts make groups of 200, 200 and 50.
bool LoadScenario::AnnounceContacts(int account, int round) {
  std::string lines;
  int count = 0;
  auto send = [&] {
    std::string answer = Server_.Control("RAW " + Account(account) + " " + testing_server::ControlWord(lines));
    lines.clear();
    count = 0;
    if (answer.rfind("OK", 0) == 0) return true;
    Fail("RAW to " + Account(account) + ": " + answer);
    return false;
  };
  for (int k = 0; k < static_cast<int>(Others_.size()); ++k) {
    std::int32_t status = OtherStatus(account, k, round);
    const std::string& email = Others_[std::size_t(k)];
    if (status == 0)
      lines += "FLN " + email + "\r\n";
    else
      lines += std::string("NLN ") + StatusCodes[status] + " " + email + " " +
               testing_server::ControlWord(OtherDisplayName(k)) + "\r\n";
    if (++count == LinesPerAnnouncement && !send()) return false;
  }
  // Sends the remainder; nothing is sent when the last group was exactly full or there are no such
  // contacts.
  return count == 0 || send();
}

// Only sets things going; CheckPresence with the same round waits for the result. WriteMessages
// puts its sending between the two.
bool LoadScenario::ChangePresence(int round) {
  for (int i = 0; i < Shape_.Accounts; ++i) {
    std::uintptr_t connection = Connections_[std::size_t(i)];
    kivhost::HostRecord status = kivhost::records::ChangeUserStatus(static_cast<std::uint32_t>(OwnStatus(i, round)));
    Host_.CallService("Protocol/MSNP8/Connection/ChangeUserStatus", connection, status.Address());
    kivhost::HostRecord name = kivhost::records::ChangeUserName(kivhost::FromUtf8(DisplayName(i, round)));
    Host_.CallService("Protocol/MSNP8/Connection/ChangeUserName", connection, name.Address());
  }
  for (int i = 0; i < Shape_.Accounts; ++i) {
    if (!AnnounceContacts(i, round)) return false;
    // A turn between accounts lets the host work off some of the announcements before the next
    // ones come.
    Host_.RunFor(1);
  }
  // Equals the number of statuses CheckPresence compares: for each account its own, those of the
  // other accounts and those of the made-up contacts. 3 accounts with 8 others make 3 * (3 + 8) =
  // 33.
  Findings_.PresenceChanges += std::int64_t(Shape_.Accounts) * (Shape_.Accounts + std::int64_t(Others_.size()));
  return true;
}

bool LoadScenario::CheckPresence(int round) {
  std::int64_t wrong = 0;
  auto allShown = [&] {
    // Started afresh at each scan, so after a timeout it holds what the last scan found, not a sum
    // over all of them.
    wrong = 0;
    for (int i = 0; i < Shape_.Accounts; ++i) {
      std::uintptr_t connection = Connections_[std::size_t(i)];
      auto own = Host_.Property(kivhost::PropertyTarget::Connection, connection, StatusKey);
      if (!own || own->Integer != OwnStatus(i, round)) ++wrong;
      for (int j = 0; j < Shape_.Accounts; ++j) {
        if (j == i) continue;
        auto name = Host_.MemberProperty(connection, 0, Account(j), NameKey);
        if (ShownStatus(i, Account(j)) != OwnStatus(j, round) || !name ||
            name->Text != kivhost::FromUtf8(DisplayName(j, round)))
          ++wrong;
      }
      // Of these contacts only the status is compared.
      for (int k = 0; k < static_cast<int>(Others_.size()); ++k)
        if (ShownStatus(i, Others_[std::size_t(k)]) != OtherStatus(i, k, round)) ++wrong;
    }
    return wrong == 0;
  };
  if (Wait(allShown, 60000, ScanEvery)) return true;
  Findings_.PresenceMismatches += wrong;
  Fail("presence round " + std::to_string(round) + ": " + std::to_string(wrong) +
       " contacts not showing their status and name");
  return false;
}

bool LoadScenario::PresenceRound(int round) {
  const Clock::time_point start = Clock::now();
  if (!ChangePresence(round) || !CheckPresence(round)) return false;
  auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Progress_ << "presence round " << round << ": " << Shape_.Accounts << " accounts renamed and changing status, "
            << Shape_.Accounts * std::int64_t(Others_.size()) << " contacts announced, all shown in " << seconds << " s"
            << std::endl;
  return true;
}

bool LoadScenario::OpenChats() {
  BySession_.clear();
  for (std::size_t c = 0; c < Chats_.size(); ++c) {
    Chat& chat = Chats_[c];
    // Keeps the pair and clears the sessions and counters of the wave before.
    chat = Chat{chat.Caller, chat.Callee, {0, 0}, {0, 0}, {0, 0}, {}};
    // One mark for each planned message; WriteMessages counts those never set as lost.
    for (int side = 0; side < 2; ++side) chat.Arrived[side].assign(std::size_t(MessagesOf(int(c), side)), false);
    kivhost::HostRecord request = kivhost::records::SessionOpen(Account(chat.Callee));
    chat.Session[0] = static_cast<std::uintptr_t>(Host_.CallService(
        "Protocol/MSNP8/Session/Open", Connections_[std::size_t(chat.Caller)], request.Address()));
    if (chat.Session[0] == 0) {
      Fail("Session/Open refused from " + Account(chat.Caller) + " to " + Account(chat.Callee));
      return false;
    }
    BySession_[chat.Session[0]] = {static_cast<int>(c), 0};
  }
  // The callee's window opens when its side of the switchboard is up.
  std::map<std::uintptr_t, int> accountOf;
  for (int i = 0; i < Shape_.Accounts; ++i) accountOf[Connections_[std::size_t(i)]] = i;
  // Finds the callee's session of each chat among those the host has opened by itself: its owner
  // is the callee's connection and the caller is among its members. That is unambiguous because a
  // pair of accounts chats only once. A session whose members do not yet include the caller is
  // passed over and looked at again in the next scan.
  auto calleesShown = [&] {
    for (std::uintptr_t session : Host_.Sessions()) {
      if (BySession_.count(session)) continue;
      auto owner = accountOf.find(Host_.Objects().Owner(kivhost::ObjectKind::Session, session));
      std::vector<std::string> members = Host_.Objects().SessionMembers(session);
      for (std::size_t c = 0; c < Chats_.size() && owner != accountOf.end(); ++c) {
        Chat& chat = Chats_[c];
        if (chat.Session[1] != 0 || chat.Callee != owner->second ||
            std::find(members.begin(), members.end(), Account(chat.Caller)) == members.end())
          continue;
        chat.Session[1] = session;
        BySession_[session] = {static_cast<int>(c), 1};
        break;
      }
    }
    // Each chat has two entries once both sides are known, and the caller's were entered above, so
    // what is missing is the number of callees without a window. All must be entered before the
    // first message, or MessageArrived would take it for garbled.
    return BySession_.size() == 2 * Chats_.size();
  };
  if (!Wait(calleesShown, 60000, ScanEvery)) {
    Fail(std::to_string(2 * Chats_.size() - BySession_.size()) + " chats not shown on the callee's side");
    return false;
  }
  return true;
}

// Deals the messages out evenly, the first chats and then side 0 getting the odd ones: 7 messages
// in 3 chats make 3, 2 and 2, and chat 0 splits its 3 into 2 and 1. Needs at least one chat.
int LoadScenario::MessagesOf(int chat, int side) const {
  int chats = static_cast<int>(Chats_.size());
  int inChat = Shape_.Messages / chats + (chat < Shape_.Messages % chats ? 1 : 0);
  return side == 0 ? (inChat + 1) / 2 : inChat / 2;
}

bool LoadScenario::WriteMessages(int round) {
  const Clock::time_point start = Clock::now();
  const std::int64_t sentBefore = Findings_.MessagesSent;
  // Writers do not run far ahead of the readers: at most this many messages on their way.
  const std::int64_t window = 20 * static_cast<std::int64_t>(Chats_.size());
  kivhost::FontRecord font;
  font.FontName = FontFace;
  font.Charset = 128;
  font.FontSize = 10;
  font.Color = 0x0000FF;
  font.Style = 1;
  // Side 0 of chat 0 has the largest share by the way MessagesOf deals, so this many turns cover
  // all the others.
  const int longest = Chats_.empty() ? 0 : MessagesOf(0, 0);
  bool changed = false;
  for (int sequence = 0; sequence < longest; ++sequence) {
    // Halfway through, everybody's presence changes, as it does while people chat.
    if (sequence == longest / 2 && !(changed = ChangePresence(round))) return false;
    for (std::size_t c = 0; c < Chats_.size(); ++c) {
      Chat& chat = Chats_[c];
      for (int side = 0; side < 2; ++side) {
        if (sequence >= MessagesOf(int(c), side)) continue;
        kivhost::HostRecord message = kivhost::records::Message(MessageText(int(c), side, sequence), font);
        if (Host_.CallService("Protocol/MSNP8/Session/SendMessage", chat.Session[side], message.Address()) == 0)
          Fail("SendMessage refused in chat " + std::to_string(c));
        // Counted even when the call was refused, so such a message also shows up as missing.
        ++chat.Sent[side];
        ++Findings_.MessagesSent;
      }
    }
    Host_.RunFor(1);
    if (Findings_.MessagesSent - Findings_.MessagesReceived > window &&
        !Wait([&] { return Findings_.MessagesSent - Findings_.MessagesReceived <= window / 2; }, 60000))
      break;
  }
  const bool all = Wait([&] { return Findings_.MessagesReceived >= Findings_.MessagesSent; }, 60000);
  // Goes by the planned messages, so those not written after an early break count as lost too.
  for (const Chat& chat : Chats_)
    for (int side = 0; side < 2; ++side)
      Findings_.Lost += std::count(chat.Arrived[side].begin(), chat.Arrived[side].end(), false);
  if (!all) Fail(std::to_string(Findings_.MessagesSent - Findings_.MessagesReceived) + " messages did not arrive");
  // After a break before the halfway point the presence was never changed, and there is nothing to
  // wait for.
  const bool shown = changed && CheckPresence(round);
  auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Progress_ << "messages: " << Findings_.MessagesSent - sentBefore << " in " << Chats_.size()
            << " chats, with presence round " << round << " in the middle, in " << seconds << " s" << std::endl;
  return all && shown;
}

void LoadScenario::MessageArrived(const kivhost::ReceivedMessage& message) {
  // Counted before any check, because the waits in WriteMessages go by the number of arrivals;
  // garbled and repeated messages are in it.
  ++Findings_.MessagesReceived;
  auto where = BySession_.find(message.Session);
  // Who wrote it: the other side of the chat that the receiving session belongs to.
  int sequence = SequenceOf(message.Text);
  if (where == BySession_.end() || sequence < 0) {
    if (Findings_.Garbled++ == 0) Fail("a message nobody sent: \"" + kivhost::ToUtf8(message.Text) + "\"");
    return;
  }
  auto [index, receiver] = where->second;
  Chat& chat = Chats_[std::size_t(index)];
  // BySession_ gives the side that received, and the writer is the other one. Arrived and
  // NextExpected are kept by writer.
  int sender = 1 - receiver;
  const std::string& from = Account(sender == 0 ? chat.Caller : chat.Callee);
  // The whole text is built again from chat, side and sequence and compared. The bound on sequence
  // protects the index into Arrived below, and Font is tested before it is followed.
  bool whole = message.Sender == from && message.Text == MessageText(index, sender, sequence) && message.Font &&
               message.Font->FontName == FontFace && sequence < static_cast<int>(chat.Arrived[sender].size());
  if (!whole) {
    if (Findings_.Garbled++ == 0) Fail("a message not as sent: \"" + kivhost::ToUtf8(message.Text) + "\" from " + message.Sender);
    return;
  }
  if (chat.Arrived[sender][std::size_t(sequence)]) {
    if (Findings_.Duplicated++ == 0) Fail("a message twice: \"" + kivhost::ToUtf8(message.Text) + "\"");
    return;
  }
  chat.Arrived[sender][std::size_t(sequence)] = true;
  // A gap is not a fault here: if 0, 2 and 1 arrive, 2 moves the expected number to 3 and only 1
  // counts as out of order. A message that never comes is found as lost instead.
  if (sequence < chat.NextExpected[sender]) {
    if (Findings_.OutOfOrder++ == 0) Fail("a message after a later one: \"" + kivhost::ToUtf8(message.Text) + "\"");
    return;
  }
  chat.NextExpected[sender] = sequence + 1;
}

bool LoadScenario::CloseChats() {
  // Both sides are closed, the callee's window being a session of its own in the host.
  for (const Chat& chat : Chats_)
    for (std::uintptr_t session : chat.Session) Host_.CallService("Protocol/MSNP8/Session/Close", session);
  // From here on a message that still arrives has no chat and counts as garbled.
  BySession_.clear();
  if (Wait([&] { return Host_.Sessions().empty(); }, 30000)) return true;
  Fail(std::to_string(Host_.Sessions().size()) + " host sessions left after closing every chat");
  return false;
}

bool LoadScenario::SignOut() {
  for (std::uintptr_t connection : Connections_) Host_.CallService("Protocol/MSNP8/Connection/Disconnect", connection);
  // The connections leave the host while its loop turns, so the calls above are not the end of it.
  if (!Wait([&] { return Host_.Connections().empty(); }, 30000)) {
    Fail(std::to_string(Host_.Connections().size()) + " host connections left after signing every account out");
    return false;
  }
  // What the server still sends to the closed connections and the plug-in's last posted work.
  Host_.RunFor(200);
  Step("signed out");
  return true;
}

}  // namespace load
