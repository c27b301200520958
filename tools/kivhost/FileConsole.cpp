/*
 * Runs file transfers from typed commands and prints live lines as they progress. Command handlers
 * look the transfer up by its number, read its current state from the host's properties, and act
 * through the services under FileServices. Host events arrive through the Report... methods, which
 * print changes of state, progress and the saved path. Both directions share the numbering in
 * Files_ and the set of transfers cancelled here. The last log line must be reported before the
 * failed state that it explains, since FailureReason reads it at that moment.
 */
#include "FileConsole.h"

#include <algorithm>
#include <vector>
#include <filesystem>

#include "HostPaths.h"
#include "HostRecords.h"
#include "RecordDecoding.h"

namespace kivhost {

namespace {

constexpr uint32_t NameKey = 1002, SizeKey = 1003, TransferredKey = 1004, SendingKey = 1005, StateKey = 1006;
constexpr int DefaultWaitMs = 60000;
const std::string FileServices = "Protocol/MSNP8/FileSession/";

// The host's transfer states (key 1006).
const char* const StateNames[] = {"new",          "offered",     "opening",   "cancelled", "cancelled by the peer",
                                  "negotiating",  "transferring", "completed", "failed"};

std::string StateName(std::optional<int32_t> state) {
  // The bound matches the nine entries of StateNames; a state that is missing or outside them must
  // not index the array.
  if (!state || *state < 0 || *state > 8) return "unknown";
  return StateNames[*state];
}

// Both kinds of cancelling, completion and failure are final here; HasEnded and the "ended" goal
// of waitfile rest on this.
bool Ended(int32_t state) { return state == 3 || state == 4 || state == 7 || state == 8; }

}  // namespace

FileConsole::FileConsole(KivHost& host, Console& console, std::ostream& out, ChatLookup chat)
    : Host_(host), Out_(out), Chat_(std::move(chat)) {
  // The handlers capture this, so the object has to exist whenever the console runs one of these
  // commands.
  console.Add("sendfile", "sendfile CHAT PATH  (offers the file to the chat's members)",
              [this](const CommandLine& line) { SendFile(line); });
  console.Add("files", "files  (every file transfer: number, name, size, direction, state, bytes so far)",
              [this](const CommandLine&) { PrintFiles(); });
  console.Add("accept", "accept F  (takes the file offered; it goes into the downloads folder)",
              [this](const CommandLine& line) { Accept(line); });
  console.Add("cancel", "cancel F  (refuses an offer, withdraws one's own, or stops a transfer under way)",
              [this](const CommandLine& line) { Cancel(line); });
  console.Add("closefile", "closefile F  (the transfer goes from the list)",
              [this](const CommandLine& line) { CloseFile(line); });
  console.Add("waitfile",
              "waitfile F offered|transferring|completed|failed|ended [MS]  (runs the loop until then, 60 s at most)",
              [this](const CommandLine& line) { Wait(line); });
}

int FileConsole::Number(uintptr_t fileSession) {
  // The number is given at first sight, whether an event or a command meets the session first, and
  // stays the same on later calls.
  std::optional<int> number = Files_.Number(fileSession);
  return number ? *number : Files_.Add(fileSession);
}

std::optional<uintptr_t> FileConsole::FileSession(const CommandLine& line, size_t index) const {
  // Only looks up: unlike Number, it gives no new number, so an unknown one yields nothing.
  std::optional<int32_t> number = line.Integer(index);
  return number ? Files_.Handle(*number) : std::nullopt;
}

std::optional<int32_t> FileConsole::Value(uintptr_t fileSession, uint32_t key) const {
  std::optional<PropertyValue> value = Host_.Property(PropertyTarget::FileSession, fileSession, key);
  if (!value) return std::nullopt;
  // A boolean becomes 0 or 1, so that the direction can be read like the numeric properties.
  return value->Kind == ValueKind::Boolean ? int32_t(value->Boolean) : value->Integer;
}

std::string FileConsole::Describe(uintptr_t fileSession) {
  // Properties not written yet show as "?" for the name, 0 for the byte counts and "unknown" for
  // the state.
  std::optional<PropertyValue> name = Host_.Property(PropertyTarget::FileSession, fileSession, NameKey);
  std::optional<int32_t> sending = Value(fileSession, SendingKey);
  return "file " + std::to_string(Number(fileSession)) + ": " + (name ? ToUtf8(name->Text) : std::string("?")) + ", " +
         std::to_string(Value(fileSession, SizeKey).value_or(0)) + " bytes, " +
         (sending.value_or(0) ? "sending" : "receiving") + ", " + StateName(Value(fileSession, StateKey)) + ", " +
         std::to_string(Value(fileSession, TransferredKey).value_or(0)) + " bytes so far";
}

void FileConsole::SendFile(const CommandLine& line) {
  std::string path = line.Rest(2);
  if (path.empty()) {
    Out_ << "usage: sendfile CHAT PATH  (CHAT as the chat commands number it)\n";
    return;
  }
  std::optional<uintptr_t> chat = Chat_(line, 1);
  if (!chat) {
    Out_ << "no chat \"" << line[1] << "\" (see chats)\n";
    return;
  }
  // A relative path is resolved against the console's own working directory, and the folder part
  // is then complete for the plug-in.
  std::filesystem::path file = std::filesystem::absolute(PathFromUtf8(path));
  // The plug-in takes the folder with its separator and the bare name apart, both in the system
  // code page.
  std::optional<std::string> name = PathToAnsi(file.filename());
  // Appending an empty path adds the separator at the end: "/home/a" becomes "/home/a/".
  std::optional<std::string> folder = PathToAnsi(file.parent_path() / "");
  if (!name || !folder) {
    Out_ << "\"" << PathToUtf8(file) << "\" cannot be handed to the plug-in: the system code page lacks a "
         << "character of it\n";
    return;
  }
  HostRecord record = records::FileOpen(*name, *folder);
  // The record is a local that lives past the call, so its address is valid while the service
  // runs.
  auto handle = static_cast<uintptr_t>(Host_.CallService(FileServices + "Open", *chat, record.Address()));
  if (handle == 0) {
    Out_ << "the file session was not opened\n";
    return;
  }
  Out_ << Describe(handle) << "\n";
}

std::optional<uintptr_t> FileConsole::Transfer(const CommandLine& line) {
  if (line.size() < 2) {
    Out_ << "usage: " << line[0] << " F  (F as files numbers it)\n";
    return std::nullopt;
  }
  std::optional<uintptr_t> fileSession = FileSession(line, 1);
  // The complaint is printed here, so callers just return when they get nothing.
  if (!fileSession) Out_ << "no file \"" << line[1] << "\" (see files)\n";
  return fileSession;
}

bool FileConsole::HasEnded(const CommandLine& line, uintptr_t fileSession) {
  std::optional<int32_t> state = Value(fileSession, StateKey);
  // A transfer without a known state does not count as ended; the caller goes on.
  if (!state || !Ended(*state)) return false;
  Out_ << "file " << line[1] << " has ended (" << StateName(state) << ")\n";
  return true;
}

void FileConsole::CallService(const CommandLine& line, uintptr_t fileSession, const std::string& service) {
  intptr_t result = Host_.CallService(FileServices + service, fileSession, 0);
  Out_ << "file " << line[1] << ": " << service << (result ? " done" : ": the plug-in no longer knows it") << "\n";
}

void FileConsole::Accept(const CommandLine& line) {
  std::optional<uintptr_t> fileSession = Transfer(line);
  if (!fileSession || HasEnded(line, *fileSession)) return;
  // State 1 does not tell the direction, so both tests are needed. A missing state compares
  // unequal to 1 and is refused too.
  if (Value(*fileSession, SendingKey).value_or(0) || Value(*fileSession, StateKey) != 1) {
    Out_ << "file " << line[1] << " is not an offer waiting for an answer (see files)\n";
    return;
  }
  CallService(line, *fileSession, "Accept");
}

void FileConsole::Cancel(const CommandLine& line) {
  std::optional<uintptr_t> fileSession = Transfer(line);
  if (!fileSession || HasEnded(line, *fileSession)) return;
  // Noted before the call, so that a failure reported while the service runs already finds it in
  // FailureReason.
  CancelledHere_.insert(*fileSession);
  CallService(line, *fileSession, "Cancel");
}

void FileConsole::CloseFile(const CommandLine& line) {
  // There is no HasEnded check here, since a finished transfer can be closed as well.
  if (std::optional<uintptr_t> fileSession = Transfer(line)) CallService(line, *fileSession, "Close");
}

void FileConsole::PrintFiles() {
  std::vector<uintptr_t> live = Host_.FileSessions();
  if (live.empty()) Out_ << "no file transfers (sendfile CHAT PATH)\n";
  for (uintptr_t fileSession : live) Out_ << Describe(fileSession) << "\n";
}

void FileConsole::Wait(const CommandLine& line) {
  static const std::vector<std::string> goals = {"offered", "transferring", "completed", "failed", "ended"};
  std::string goal = line.Word(2);
  // Word 1 must be a number, but it need not belong to a transfer yet.
  if (!line.Number(1) || std::find(goals.begin(), goals.end(), goal) == goals.end()) {
    Out_ << "usage: waitfile F offered|transferring|completed|failed|ended [MS]\n";
    return;
  }
  // A file offered by the peer gets its number when it arrives, which may be during the wait.
  auto reached = [this, &line, goal] {
    std::optional<uintptr_t> fileSession = FileSession(line, 1);
    std::optional<int32_t> state = fileSession ? Value(*fileSession, StateKey) : std::nullopt;
    if (!state) return false;
    if (goal == "ended") return Ended(*state);
    // "offered" is also reached by any later state, since the offer may have passed before the
    // check ran: state 6 satisfies it. Other goals need the exact state, so waiting for
    // "completed" on a failed transfer runs into the timeout.
    return StateName(state) == goal || (goal == "offered" && *state != 0);
  };
  std::optional<uintptr_t> ms = line.Number(3);
  bool done = Host_.RunUntil(reached, ms ? static_cast<int>(*ms) : DefaultWaitMs);
  Out_ << (done ? "reached: " : "timed out waiting for: ") << "file " << line[1] << " " << goal << "\n";
}

// Said by the transfer's own log line just before it failed (the failure is written in the same
// handler, on the same thread), when it says anything.
std::string FileConsole::FailureReason(uintptr_t fileSession) const {
  // Tested first, so a cancel made here is named as the reason whatever the last log line says.
  if (CancelledHere_.count(fileSession)) return ": cancelled here";
  if (LastLogLine_.rfind("F<<\tCCL", 0) == 0) return ": cancelled by the peer";
  if (LastLogLine_ == "-\tDisconnect") return ": the connection closed before the end (cancelled there, or broken)";
  // Drops the direction mark and the tab: "-\tSocket Error #5" gives ": Socket Error #5".
  if (LastLogLine_.rfind("-\tSocket Error #", 0) == 0) return ": " + LastLogLine_.substr(2);
  return "";
}

void FileConsole::ReportSaved(uintptr_t fileSession, const std::filesystem::path& savedAs) {
  Out_ << "[file " << Number(fileSession) << "] saved as " << PathToUtf8(savedAs) << std::endl;
}

void FileConsole::ReportChange(const PropertyWrite& write, const std::optional<PropertyValue>& previous) {
  if (write.Address.Target != PropertyTarget::FileSession) return;
  uintptr_t fileSession = write.Address.Object;
  // Taken before the key is looked at, so any first property write numbers the session, even one
  // that prints nothing.
  int number = Number(fileSession);
  // Writing the same state again prints no second line, and the state "new" is left silent below.
  if (write.Address.Key == StateKey && (!previous || previous->Integer != write.Value.Integer)) {
    if (write.Value.Integer == 0) return;
    std::optional<PropertyValue> name = Host_.Property(PropertyTarget::FileSession, fileSession, NameKey);
    std::string text = "[file " + std::to_string(number) + "] " + (name ? ToUtf8(name->Text) : std::string()) + ": " +
                       StateName(write.Value.Integer);
    // An unknown direction counts as sending, so the hint to accept appears only for a file known
    // to be incoming.
    bool receiving = !Value(fileSession, SendingKey).value_or(1);
    if (receiving && write.Value.Integer == 1)
      text += " (accept " + std::to_string(number) + " or cancel " + std::to_string(number) + ")";
    if (write.Value.Integer == 8) text += FailureReason(fileSession);
    Out_ << text << std::endl;
  } else if (write.Address.Key == TransferredKey) {
    // A line at each quarter of the file, not at every read.
    int64_t size = Value(fileSession, SizeKey).value_or(0);
    // Multiplied in 64 bits, since four times a 32-bit byte count can overflow. 600 of 1000 bytes
    // gives 2400 / 1000 = 2, shown as 50%. The result is capped at 4, and an unknown or zero size
    // gives 0 and so no line.
    int quarter = size > 0 ? static_cast<int>(std::min<int64_t>(4, int64_t{write.Value.Integer} * 4 / size)) : 0;
    // A new entry starts at 0, so the first line comes at 25%. A jump from 20% to 80% prints only
    // the 75% line, and a count that falls back prints nothing.
    int& shown = QuartersShown_[fileSession];
    if (quarter <= shown) return;
    shown = quarter;
    Out_ << "[file " << number << "] " << quarter * 25 << "% (" << write.Value.Integer << " of " << size << " bytes)"
         << std::endl;
  }
}

}  // namespace kivhost
