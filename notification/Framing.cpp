#include "notification/Framing.h"

#include "platform/CodePage.h"
#include "support/MsnUtils.h"

namespace {

// The token of line at index under the single-space rule ("" when there is none).
std::string_view LineToken(std::string_view line, int index) {
  std::size_t begin = 0;
  for (int i = 0; i < index; ++i) {
    std::size_t space = line.find(' ', begin);
    if (space == std::string_view::npos) return {};
    begin = space + 1;
  }
  std::size_t end = line.find(' ', begin);
  return line.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

constexpr std::uint64_t kLargestLength = UINT64_MAX;

// A decimal length above 0; 0 for anything else. Read in 64 bits on every build; a length beyond
// them saturates, so that it stays larger than any receive bound.
std::uint64_t PayloadLength(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    auto digit = static_cast<std::uint64_t>(c - '0');
    value = value > (kLargestLength - digit) / 10 ? kLargestLength : value * 10 + digit;
  }
  return value;
}

std::uint64_t AnnouncedPayload(std::string_view line, std::span<const TPayloadCommand> commands) {
  std::string_view name = LineToken(line, 0);
  for (const auto& command : commands)
    if (name == command.Name) return PayloadLength(LineToken(line, command.LengthIndex));
  return 0;
}

}  // namespace

TFrameResult NextItem(std::string_view buffer, TFrameCursor& cursor,
                      std::span<const TPayloadCommand> payloadCommands, TFramedItem& item) {
  const std::size_t start = cursor.Start;
  if (cursor.NeedTotal != 0) {
    if (buffer.size() - start < cursor.NeedTotal) return TFrameResult::NeedMore;
    // It fits in the buffer, so in a size_t.
    auto total = static_cast<std::size_t>(cursor.NeedTotal);
    std::string_view whole = buffer.substr(start, total);
    item = {whole, whole, true};
    cursor.Start = cursor.SearchFrom = start + total;
    cursor.NeedTotal = 0;
    return TFrameResult::Item;
  }
  std::size_t from = cursor.SearchFrom < start ? start : cursor.SearchFrom;
  std::size_t crlf = buffer.find("\r\n", from);
  if (crlf == std::string_view::npos) {
    // A CR at the very end may be completed by the next read.
    cursor.SearchFrom = buffer.size() > start ? buffer.size() - 1 : start;
    return TFrameResult::NeedMore;
  }
  std::string_view line = buffer.substr(start, crlf - start);
  if (std::uint64_t length = AnnouncedPayload(line, payloadCommands)) {
    std::uint64_t head = line.size() + 2;
    cursor.NeedTotal = length > kLargestLength - head ? kLargestLength : head + length;
    cursor.SearchFrom = crlf;
    return NextItem(buffer, cursor, payloadCommands, item);
  }
  item = {line, buffer.substr(start, line.size() + 2), false};
  cursor.Start = cursor.SearchFrom = crlf + 2;
  return TFrameResult::Item;
}

void SplitLines(std::string_view data, std::vector<std::string>& lines, std::string& rest) {
  lines.clear();
  TFrameCursor cursor;
  TFramedItem item;
  while (NextItem(data, cursor, MsgPayloadCommands, item) == TFrameResult::Item)
    lines.emplace_back(item.Item);
  rest.assign(data.substr(cursor.Start));
}

void SplitCommand(std::vector<std::string>& tokens, std::string_view item) {
  // The SplitTokens rules on a single space, written to reuse the caller's strings: a list
  // arriving at sign-in is cut line after line into the same vector.
  std::string_view line = item.substr(0, item.find("\r\n"));
  std::size_t count = 0;
  for (std::size_t begin = 0; begin < line.size();) {
    std::size_t space = line.find(' ', begin);
    std::size_t end = space == std::string_view::npos ? line.size() : space;
    if (count == tokens.size()) tokens.emplace_back();
    tokens[count++].assign(line.substr(begin, end - begin));
    if (space == std::string_view::npos) break;
    begin = space + 1;
  }
  tokens.resize(count);
}

const std::string& TokenAt(const std::vector<std::string>& tokens, int index) {
  static const std::string empty;
  if (index < 0 || static_cast<std::size_t>(index) >= tokens.size()) return empty;
  return tokens[static_cast<std::size_t>(index)];
}

std::string LocalText(std::string_view text) {
  std::string local = platform::Utf16ToAnsi(platform::Utf8ToUtf16(text));
  return local.empty() ? std::string(text) : local;
}

bool IsCommandToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

std::string_view TrimSpacesAndControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}
