#include "switchboard/MessageFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/CodePage.h"
#include "support/MsnUtils.h"
#include "support/Numbers.h"

namespace {

constexpr std::int32_t None = -1;

struct StyleLetter {
  char Letter;
  std::uint32_t Bit;
};
// Shared by both directions, so a letter and its bit stay in step: Style 6 is written as "BI", and
// "BI" is read back as 2 + 4.
constexpr StyleLetter StyleLetters[] = {{'B', 2}, {'I', 4}, {'U', 8}, {'S', 16}};

// Content types of later clients: nudges and other animations, then capabilities, keep-alives,
// peer-to-peer data (display pictures, custom emoticons, their own file transfers), the custom
// emoticons a text is about to use, and handwriting.
constexpr std::string_view DatacastType = "text/x-msnmsgr-datacast";
constexpr std::string_view IgnoredTypes[] = {
    "text/x-clientcaps",       "text/x-keepalive",    "application/x-msnmsgrp2p", "text/x-mms-emoticon",
    "text/x-mms-animemoticon", "application/x-ms-ink", "image/gif",
};

// Appends upper-case hexadecimal with as few digits as needed; nothing for None.
void AppendHexOrEmpty(std::string& out, std::int32_t value) {
  if (value == None) return;
  constexpr char digits[] = "0123456789ABCDEF";
  const auto bits = static_cast<std::uint32_t>(value);
  int shift = 28;
  while (shift > 0 && (bits >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += digits[bits >> shift & 0xF];
}

// One to eight hexadecimal digits of either case; nothing for anything else.
std::optional<std::int32_t> ReadHex(std::string_view text) {
  // Eight digits fill the 32 bits exactly; a ninth would push the first one out.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::int32_t>(value);
}

// The values of keys in a format line's value: for each key, the first "key=value" piece, the
// pieces cut at ";" and trimmed, keys without regard to case; "" for a key no piece has. One pass
// over the line for all of them.
template <std::size_t N>
std::array<std::string_view, N> FormatValues(std::string_view line, const std::array<std::string_view, N>& keys) {
  std::array<std::string_view, N> values{};
  std::array<bool, N> found{};
  for (std::size_t begin = 0; begin < line.size();) {
    std::size_t end = std::min(line.find(';', begin), line.size());
    std::string_view piece = TrimSpacesAndControls(line.substr(begin, end - begin));
    begin = end + 1;
    std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = piece.substr(0, equals);
    for (std::size_t k = 0; k < N; ++k) {
      if (found[k] || key.size() != keys[k].size() || !SameTextIgnoringCase(key, keys[k])) continue;
      values[k] = piece.substr(equals + 1);
      found[k] = true;
    }
  }
  return values;
}

bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

}  // namespace

std::string EncodeFontHeaders(const TKivFontInfo& font) {
  // Written into one string: every message sent carries these lines.
  std::string lines = "X-MMS-IM-Format: FN=";
  lines.reserve(128);
  if (font.FontName) lines += PercentEncode(platform::Utf16ToUtf8(font.FontName));
  lines += "; EF=";
  for (const StyleLetter& style : StyleLetters)
    if (font.Style & style.Bit) lines += style.Letter;
  lines += "; CO=";
  AppendHexOrEmpty(lines, font.Color);
  lines += "; CS=";
  AppendHexOrEmpty(lines, font.Charset);
  lines += ";\r\nX-KIV-IM-Format: FS=";
  if (font.FontSize != None) lines += std::to_string(font.FontSize);
  lines += "; BC=";
  AppendHexOrEmpty(lines, font.BackColor);
  lines += ';';
  return lines;
}

std::u16string BuildMessagePayload(std::u16string_view text, const TKivFontInfo& font) {
  constexpr std::u16string_view kHead = u"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n";
  const std::string fontLines = EncodeFontHeaders(font);
  std::u16string payload;
  payload.reserve(kHead.size() + fontLines.size() + 4 + text.size());
  payload += kHead;
  // The font lines are ASCII: the face name travels percent-encoded.
  payload.append(fontLines.begin(), fontLines.end());
  payload += u"\r\n\r\n";
  payload += text;
  return payload;
}

void DecodeFontHeaders(std::string_view mmsValue, std::string_view kivValue, TKivFontInfo& font,
                       std::u16string& name) {
  const auto [effects, color, charset, face] = FormatValues<4>(mmsValue, {"EF", "CO", "CS", "FN"});
  font.First = 0;
  font.Style = 0;
  for (const StyleLetter& style : StyleLetters)
    if (effects.find(style.Letter) != std::string_view::npos) font.Style |= style.Bit;
  font.Color = ReadHex(color).value_or(0);
  font.Charset = ReadHex(charset).value_or(1);
  // The face as the system code page can name it; ASCII it names as it is.
  DecodeNameInto(name, face);
  if (!IsAscii(name)) name = platform::AnsiToUtf16(platform::Utf16ToAnsi(name));

  const auto [size, backColor] = FormatValues<2>(kivValue, {"FS", "BC"});
  font.FontSize = ParseInteger(size).value_or(None);
  font.BackColor = ReadHex(backColor).value_or(None);
}

std::string TypingPayload(std::string_view signInName) {
  std::string payload = "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: ";
  payload += signInName;
  payload += "\r\n\r\n\r\n";
  return payload;
}

TMsnPayloadKind ClassifyPayload(const THeaderList& headers, std::u16string_view body) {
  std::string type = headers.Value("Content-Type");
  if (type.find("text/x-msmsgscontrol") != std::string::npos) return TMsnPayloadKind::Control;
  if (type.find("text/x-msmsgsinvite") != std::string::npos) return TMsnPayloadKind::Invitation;
  std::string_view mediaType = TrimSpacesAndControls(std::string_view(type).substr(0, type.find(';')));
  if (SameTextIgnoringCase(mediaType, DatacastType)) {
    // Its body is lines of "Name: value" in ASCII.
    std::string id = ParseHeaders(platform::Utf16ToUtf8(body)).Value("ID");
    return TrimSpacesAndControls(id) == "1" ? TMsnPayloadKind::Nudge : TMsnPayloadKind::Ignored;
  }
  for (std::string_view ignored : IgnoredTypes)
    if (SameTextIgnoringCase(mediaType, ignored)) return TMsnPayloadKind::Ignored;
  return TMsnPayloadKind::Text;
}

bool OpensChat(TMsnPayloadKind kind) { return kind != TMsnPayloadKind::Control && kind != TMsnPayloadKind::Ignored; }
