#include "switchboard/MessageFormat.h"

#include <cstdint>
#include <optional>

#include "notification/Framing.h"
#include "platform/CodePage.h"
#include "support/Numbers.h"

namespace {

constexpr std::int32_t None = -1;

struct StyleLetter {
  char Letter;
  std::uint32_t Bit;
};
constexpr StyleLetter StyleLetters[] = {{'B', 2}, {'I', 4}, {'U', 8}, {'S', 16}};

// Content types of later clients: nudges and other animations, then capabilities, keep-alives,
// peer-to-peer data (display pictures, custom emoticons, their own file transfers), the custom
// emoticons a text is about to use, and handwriting.
constexpr std::string_view DatacastType = "text/x-msnmsgr-datacast";
constexpr std::string_view IgnoredTypes[] = {
    "text/x-clientcaps",       "text/x-keepalive",    "application/x-msnmsgrp2p", "text/x-mms-emoticon",
    "text/x-mms-animemoticon", "application/x-ms-ink", "image/gif",
};

// Upper-case hexadecimal with as few digits as needed; "" for None.
std::string HexOrEmpty(std::int32_t value) {
  if (value == None) return {};
  constexpr char digits[] = "0123456789ABCDEF";
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  std::string text;
  do {
    text.insert(text.begin(), digits[bits & 0xF]);
    bits >>= 4;
  } while (bits != 0);
  return text;
}

// One to eight hexadecimal digits of either case; nothing for anything else.
std::optional<std::int32_t> ReadHex(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::int32_t>(value);
}

// The "key=value" pieces of a format line's value, keys without regard to case.
class TFormatFields {
 public:
  explicit TFormatFields(std::string_view value) {
    for (const std::string& piece : SplitTokens(value, ";")) Pieces_.emplace_back(TrimSpacesAndControls(piece));
  }
  // The value of the first piece with that key; "" when there is none.
  std::string_view Value(std::string_view key) const {
    for (const std::string& piece : Pieces_) {
      std::size_t equals = piece.find('=');
      if (equals != std::string::npos && SameTextIgnoringCase(std::string_view(piece).substr(0, equals), key))
        return std::string_view(piece).substr(equals + 1);
    }
    return {};
  }

 private:
  std::vector<std::string> Pieces_;
};

}  // namespace

std::string EncodeFontHeaders(const TKivFontInfo& font) {
  std::string effects;
  for (const StyleLetter& style : StyleLetters)
    if (font.Style & style.Bit) effects += style.Letter;
  std::string face = font.FontName ? PercentEncode(platform::Utf16ToUtf8(font.FontName)) : std::string();
  std::string size = font.FontSize == None ? std::string() : std::to_string(font.FontSize);
  return "X-MMS-IM-Format: FN=" + face + "; EF=" + effects + "; CO=" + HexOrEmpty(font.Color) +
         "; CS=" + HexOrEmpty(font.Charset) + ";\r\nX-KIV-IM-Format: FS=" + size + "; BC=" +
         HexOrEmpty(font.BackColor) + ";";
}

std::u16string BuildMessagePayload(std::u16string_view text, const TKivFontInfo& font) {
  std::string header = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n" +
                       EncodeFontHeaders(font) + "\r\n\r\n";
  // The header is ASCII: the face name travels percent-encoded.
  std::u16string payload(header.begin(), header.end());
  payload += text;
  return payload;
}

void DecodeFontHeaders(std::string_view mmsValue, std::string_view kivValue, TKivFontInfo& font,
                       std::u16string& name) {
  TFormatFields mms(mmsValue);
  font.First = 0;
  font.Style = 0;
  std::string_view effects = mms.Value("EF");
  for (const StyleLetter& style : StyleLetters)
    if (effects.find(style.Letter) != std::string_view::npos) font.Style |= style.Bit;
  font.Color = ReadHex(mms.Value("CO")).value_or(0);
  font.Charset = ReadHex(mms.Value("CS")).value_or(1);
  name = platform::AnsiToUtf16(platform::Utf16ToAnsi(platform::Utf8ToUtf16(PercentDecode(mms.Value("FN")))));

  TFormatFields kiv(kivValue);
  font.FontSize = ParseInteger(kiv.Value("FS")).value_or(None);
  font.BackColor = ReadHex(kiv.Value("BC")).value_or(None);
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
