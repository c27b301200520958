#include "framing/Framing.h"

#include <bit>
#include <cstdint>

#include "framing/ByteBlock.h"
#include "platform/CodePage.h"
#include "support/MsnUtils.h"

namespace {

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

// The payload length a line announces, from its tokens: a decimal above 0 at the length index of
// a payload command; 0 for every other line.
std::uint64_t AnnouncedPayload(const TTokens& tokens, std::span<const TPayloadCommand> commands) {
  const std::string_view name = TokenAt(tokens, 0);
  if (name.empty()) return 0;
  // The first byte rules most lines out at once.
  for (const auto& command : commands)
    if (name[0] == command.Name[0] && name == command.Name) return PayloadLength(TokenAt(tokens, command.LengthIndex));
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
  TTokens tokens;
  return NextItem(buffer, cursor, payloadCommands, item, tokens);
}

TFrameResult NextItem(std::string_view buffer, TFrameCursor& cursor,
                      std::span<const TPayloadCommand> payloadCommands, TFramedItem& item, TTokens& tokens) {
  const std::size_t start = cursor.Start;
  auto takePayloadItem = [&]() {
    // It fits in the buffer, so in a size_t.
    auto total = static_cast<std::size_t>(cursor.NeedTotal);
    std::string_view whole = buffer.substr(start, total);
    item = {whole, whole, true, false};
    cursor.Start = cursor.SearchFrom = start + total;
    cursor.NeedTotal = 0;
    return TFrameResult::Item;
  };
  if (cursor.NeedTotal != 0) {
    if (buffer.size() - start < cursor.NeedTotal) return TFrameResult::NeedMore;
    SplitCommand(tokens, buffer.substr(start));
    return takePayloadItem();
  }
  std::size_t from = cursor.SearchFrom < start ? start : cursor.SearchFrom;
  std::size_t crlf = FindCrLf(buffer, from);
  if (crlf == std::string_view::npos) {
    // A CR at the very end may be completed by the next read.
    cursor.SearchFrom = buffer.size() > start ? buffer.size() - 1 : start;
    return TFrameResult::NeedMore;
  }
  std::string_view line = buffer.substr(start, crlf - start);
  const bool ascii = SplitLine(tokens, line);
  if (std::uint64_t length = AnnouncedPayload(tokens, payloadCommands)) {
    std::uint64_t head = line.size() + 2;
    cursor.NeedTotal = length > kLargestLength - head ? kLargestLength : head + length;
    cursor.SearchFrom = crlf;
    if (buffer.size() - start < cursor.NeedTotal) return TFrameResult::NeedMore;
    return takePayloadItem();
  }
  item = {line, buffer.substr(start, line.size() + 2), false, ascii};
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
  // The SplitTokens rules on a single space, found a block of bytes at a time. Each block makes
  // room for as many tokens as it can end, and one more for the last, so that cutting them is a
  // plain loop.
  std::size_t count = 0;
  std::size_t begin = 0;  // of the next token
  std::uint32_t notAscii = 0;
  std::string_view* out = tokens.Room(TByteBlock::Size + 1);
  std::size_t room = tokens.RoomSize();
  ForEachBlock(line, [&](const TByteBlock& block, std::size_t from, std::size_t skip) {
    notAscii |= block.NotAscii();
    if (room - count < TByteBlock::Size + 1) {
      out = tokens.Room(count + TByteBlock::Size + 1);
      room = tokens.RoomSize();
    }
    for (std::uint32_t spaces = block.Matching(' ') >> skip << skip; spaces != 0; spaces &= spaces - 1) {
      const std::size_t space = from + static_cast<std::size_t>(std::countr_zero(spaces));
      out[count++] = std::string_view(line.data() + begin, space - begin);
      begin = space + 1;
    }
  });
  // No empty last token after a trailing space, nor for an empty line.
  if (begin < line.size()) out[count++] = std::string_view(line.data() + begin, line.size() - begin);
  tokens.SetCount(count);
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

