/*
 * Walks the client's output front to back, one CR LF line at a time, and aborts at the first
 * breach of the dialect. A payload command's last token says how many bytes to skip before the
 * next line, so payload bytes are not checked as lines.
 */
#include "tests/fuzz/support/ClientLines.h"

#include <algorithm>
#include <string>

#include "tests/fuzz/FuzzCheck.h"

namespace fuzz {
namespace {

// The bytes that end or split a line for some reader (DEL, for one, does neither).
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

bool Holds(std::initializer_list<std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The decimal last token of line, or -1.
long AnnouncedLength(std::string_view line) {
  // Without a space, npos + 1 wraps to 0 and the whole line is the token: "QRY" gives -1.
  std::string_view last = line.substr(line.rfind(' ') + 1);
  bool decimal = std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Nine digits fit even a 32-bit long, so std::stol cannot throw.
  if (last.empty() || last.size() > 9 || !decimal) return -1;
  return std::stol(std::string(last));
}

}  // namespace

void RequireLineStart(std::string_view start) {
  // A cut between CR and LF leaves this CR.
  if (start.ends_with('\r')) start.remove_suffix(1);
  Require(std::none_of(start.begin(), start.end(), IsControl), "a command line holds no control byte");
}

void RequireClientLines(std::string_view written, const TClientDialect& dialect, bool cutShort) {
  while (!written.empty()) {
    std::size_t end = written.find("\r\n");
    if (end == std::string_view::npos) {
      Require(cutShort, "the client writes whole lines");
      RequireLineStart(written);
      return;
    }
    std::string_view line = written.substr(0, end);
    written.remove_prefix(end + 2);
    Require(std::none_of(line.begin(), line.end(), IsControl), "a command line holds no control byte");
    std::string_view command = line.substr(0, line.find(' '));
    Require(Holds(dialect.Commands, command), "each line is a command of the client's");
    if (!Holds(dialect.PayloadCommands, command)) continue;
    long length = AnnouncedLength(line);
    // A length of -1 fails even with cutShort, before the cast could make it huge.
    Require(length >= 0 && (static_cast<std::size_t>(length) <= written.size() || cutShort),
            "a payload follows as announced");
    Require(static_cast<std::size_t>(length) <= dialect.MostPayloadBytes,
            "no payload is longer than the server takes");
    // With cutShort, 50 bytes may be announced and 20 left: those 20 go and the loop ends.
    written.remove_prefix(std::min(written.size(), static_cast<std::size_t>(length)));
  }
}

}  // namespace fuzz
