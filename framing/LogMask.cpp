#include "framing/LogMask.h"

#include <vector>

#include "framing/Framing.h"
#include "support/MsnUtils.h"

std::string MaskToken(std::string_view text, int index) {
  std::size_t lineEnd = text.find("\r\n");
  if (lineEnd == std::string_view::npos) lineEnd = text.size();
  std::size_t begin = 0;
  for (int i = 0; i < index; ++i) {
    std::size_t space = text.find(' ', begin);
    if (space == std::string_view::npos || space >= lineEnd) return std::string(text);
    begin = space + 1;
  }
  std::size_t end = text.find(' ', begin);
  if (end == std::string_view::npos || end > lineEnd) end = lineEnd;
  if (begin == end) return std::string(text);
  std::string out(text.substr(0, begin));
  out += MaskedText;
  out += text.substr(end);
  return out;
}

std::string MaskHeaderValue(std::string_view text, std::string_view key) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.size() > key.size() && SameTextIgnoringCase(line.substr(0, key.size()), key) && line[key.size()] == ':') {
      out += line.substr(0, key.size() + 1);
      out += ' ';
      out += MaskedText;
    } else {
      out += line;
    }
    std::size_t next = end;
    while (next < text.size() && (text[next] == '\r' || text[next] == '\n') && next - end < 2) ++next;
    out += text.substr(end, next - end);
    pos = next;
  }
  return out;
}

std::string_view MaskReceivedItem(std::string_view item, const TTokens& tokens, std::string& buffer) {
  switch (CommandCode(TokenAt(tokens, 0))) {
    case CommandCode("XFR"):
      if (TokenAt(tokens, 2) == "SB") return buffer = MaskToken(item, 5);
      break;
    case CommandCode("RNG"):
      return buffer = MaskToken(item, 4);
    case CommandCode("MSG"):
      return buffer = MaskHeaderValue(item, "MSPAuth");
  }
  return item;
}

std::string_view MaskSentLine(std::string_view line, std::string& buffer) {
  std::string_view first = line.substr(0, line.find("\r\n"));
  if (LineTokenAt(first, 0) == "USR" && LineTokenAt(first, 2) == "TWN" && LineTokenAt(first, 3) == "S")
    return buffer = MaskToken(line, 4);
  return line;
}

namespace {

// Invitations are told apart by their content type, as the chat tells them apart.
bool IsInvitation(std::string_view text) { return text.find("text/x-msmsgsinvite") != std::string_view::npos; }

}  // namespace

std::string_view MaskSentSwitchboardLine(std::string_view line, std::string& buffer) {
  std::string_view command = line.substr(0, line.find(' '));
  if (command == "USR" || command == "ANS") return buffer = MaskToken(line, 3);
  return IsInvitation(line) ? buffer = MaskHeaderValue(line, "AuthCookie") : line;
}

std::string_view MaskReceivedSwitchboardItem(std::string_view item, std::string& buffer) {
  if (!IsInvitation(item)) return item;
  return buffer = MaskHeaderValue(item, "AuthCookie");
}
