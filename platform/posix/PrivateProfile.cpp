/*
 * Reads and writes single values in INI files in the manner of the Windows profile functions. Both
 * public functions load the whole file as lines and let Locate find the section and key; reading
 * then takes the value from that line, while writing changes or adds one line and rewrites the
 * file. Nothing is cached or locked between calls, so two writers at once can lose a change.
 */
#include "platform/PrivateProfile.h"

#include <strings.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace platform {
namespace {

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Section and key names match without regard to case.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// An empty optional means that the file could not be opened, as distinct from a file without
// lines.
std::optional<std::vector<std::string>> ReadLines(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Files with CRLF and with LF ends yield the same lines; the writer puts CRLF back on all of
    // them.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The section name of a "[name]" line.
std::optional<std::string> SectionName(const std::string& line) {
  std::string text = Trim(line);
  if (text.size() < 2 || text.front() != '[') return std::nullopt;
  size_t close = text.find(']');
  if (close == std::string::npos) return std::nullopt;
  // Text after the bracket is ignored: "[ Main ] x" gives "Main".
  return Trim(text.substr(1, close - 1));
}

// The key of a "key=value" line, if the line is one.
std::optional<std::string> KeyName(const std::string& line) {
  std::string text = Trim(line);
  if (text.empty() || text[0] == ';') return std::nullopt;
  size_t equals = text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  return Trim(text.substr(0, equals));
}

// Expects a line that KeyName accepted. One pair of matching quotes is removed, so blanks inside
// it survive, while an unpaired quote stays part of the value.
std::string ValueOf(const std::string& line) {
  std::string value = Trim(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

// Line indexes found by Locate; npos marks what was not found.
struct Position {
  size_t sectionLine = std::string::npos;  // the "[section]" line
  size_t lastContent = std::string::npos;  // last non-blank line of the section
  size_t keyLine = std::string::npos;
};

// Looks only at the first section of that name and the first matching key in it. With the lines
// "[A]", "x=1", "" and "[B]", a search for y in A gives sectionLine 0, lastContent 1 and no
// keyLine.
Position Locate(const std::vector<std::string>& lines, const std::string& section,
                const std::string& key) {
  Position at;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i])) {
      // A new header after the wanted section ends the search, so a later section of the same name
      // is not seen.
      if (at.sectionLine != std::string::npos && inside) break;
      inside = SameName(*name, section);
      if (inside) at.sectionLine = at.lastContent = i;
      continue;
    }
    if (!inside) continue;
    if (!Trim(lines[i]).empty()) at.lastContent = i;
    auto name = KeyName(lines[i]);
    if (name && SameName(*name, key)) {
      at.keyLine = i;
      return at;
    }
  }
  return at;
}

}  // namespace

// The fallback serves a missing file, section or key; a key that is present with nothing after the
// "=" gives an empty string.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& fallback, const std::string& fileName) {
  auto lines = ReadLines(fileName);
  if (!lines) return fallback;
  Position at = Locate(*lines, section, key);
  if (at.keyLine == std::string::npos) return fallback;
  return ValueOf((*lines)[at.keyLine]);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& fileName) {
  // A file that cannot be read counts as empty, so the first write creates it.
  std::vector<std::string> lines = ReadLines(fileName).value_or(std::vector<std::string>{});
  std::string entry = key + "=" + value;
  Position at = Locate(lines, section, key);
  if (at.keyLine != std::string::npos) {
    // As Windows does: the key keeps the spelling it has in the file, only its value changes.
    lines[at.keyLine] = *KeyName(lines[at.keyLine]) + "=" + value;
  } else if (at.sectionLine != std::string::npos) {
    // A new key goes right after the section's last non-blank line, so blank lines before the next
    // section stay where they are.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at.lastContent + 1), entry);
  } else {
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  }
  std::ostringstream text;
  for (const auto& line : lines) text << line << "\r\n";
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << text.str();
  // Flushing before the state is tested lets a failed write show in the result.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace platform
