#include "notification/Framing.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "notification/ByteBlock.h"
#include "platform/CodePage.h"
#include "support/MsnUtils.h"

namespace {

// A space or a control byte, DEL included.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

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

// Position of the first CR LF in text at or after from, or npos. A block of bytes at a time, then
// the few left byte by byte; a CR is judged by the byte after it, wherever that is.
std::size_t FindCrLf(std::string_view text, std::size_t from) {
  auto endsLine = [&text](std::size_t cr) { return cr + 1 < text.size() && text[cr + 1] == '\n'; };
  std::size_t at = from;
  for (; text.size() - at >= TByteBlock::Size; at += TByteBlock::Size)
    for (std::uint32_t crs = TByteBlock(text.data() + at).Matching('\r'); crs != 0; crs &= crs - 1)
      if (std::size_t cr = at + static_cast<std::size_t>(std::countr_zero(crs)); endsLine(cr)) return cr;
  for (; at < text.size(); ++at)
    if (text[at] == '\r' && endsLine(at)) return at;
  return std::string_view::npos;
}

// True when the first token of line is name. The first byte rules most lines out at once.
bool IsCommand(std::string_view line, std::string_view name) {
  return !line.empty() && line[0] == name[0] && line.starts_with(name) &&
         (line.size() == name.size() || line[name.size()] == ' ');
}

std::uint64_t AnnouncedPayload(std::string_view line, std::span<const TPayloadCommand> commands) {
  for (const auto& command : commands)
    if (IsCommand(line, command.Name)) return PayloadLength(LineToken(line, command.LengthIndex));
  return 0;
}

bool IsAscii(std::string_view text) {
  std::uint32_t notAscii = 0;
  ForEachBlock(text, [&](const TByteBlock& block, std::size_t, std::size_t) { notAscii |= block.NotAscii(); });
  return notAscii == 0;
}

void AppendLocalTextOrEmpty(std::string& out, std::string_view text) {
  // As in LocalText: ASCII reads the same in both, and every line sent is logged.
  if (IsAscii(text))
    out += text;
  else
    out += platform::Utf16ToAnsi(platform::Utf8ToUtf16(text));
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
  std::size_t crlf = FindCrLf(buffer, from);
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

void SplitCommand(TTokens& tokens, std::string_view item) { SplitLine(tokens, item.substr(0, FindCrLf(item, 0))); }

bool SplitLine(TTokens& tokens, std::string_view line) {
  // The SplitTokens rules on a single space, found a block of bytes at a time: a list arriving at
  // sign-in is cut line after line, without a branch per byte.
  std::vector<std::string_view>& room = tokens.Room_;
  std::size_t count = 0;
  std::size_t begin = 0;  // of the next token
  auto cut = [&](std::size_t end) {
    if (count == room.size()) room.resize(std::max<std::size_t>(16, 2 * count));
    room[count++] = std::string_view(line.data() + begin, end - begin);
    begin = end + 1;
  };
  std::uint32_t notAscii = 0;
  ForEachBlock(line, [&](const TByteBlock& block, std::size_t from, std::size_t skip) {
    notAscii |= block.NotAscii();
    for (std::uint32_t spaces = block.Matching(' ') >> skip << skip; spaces != 0; spaces &= spaces - 1)
      cut(from + static_cast<std::size_t>(std::countr_zero(spaces)));
  });
  // No empty last token after a trailing space, nor for an empty line.
  if (begin < line.size()) cut(line.size());
  tokens.Count_ = count;
  return notAscii == 0;
}

std::string_view LineTokenAt(std::string_view line, int index) {
  std::size_t start = 0;
  for (; index > 0; --index) {
    std::size_t space = line.find(' ', start);
    if (space == std::string_view::npos) return {};
    start = space + 1;
  }
  return line.substr(start, line.find(' ', start) - start);
}

void LocalText(std::string& out, std::string_view text) {
  // ASCII reads the same in UTF-8 and in the system code page, and most lines are nothing else.
  if (IsAscii(text)) {
    out += text;
    return;
  }
  std::string local = platform::Utf16ToAnsi(platform::Utf8ToUtf16(text));
  out += local.empty() ? text : std::string_view(local);
}

std::string LocalTextOrEmpty(std::string_view text) {
  std::string out;
  AppendLocalTextOrEmpty(out, text);
  return out;
}

std::string SentLogLine(std::string_view text) {
  std::string line;
  line.reserve(2 + text.size());
  line += "C\t";
  AppendLocalTextOrEmpty(line, text);
  return line;
}

bool IsCommandToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (IsBlankOrControl(c)) return false;
  return true;
}

std::string_view TrimSpacesAndControls(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}
