/*
 * Text helpers for the messenger's wire formats, most of them free functions without state. They
 * compare and trim ASCII text, split commands and header blocks, and convert names between UTF-16
 * and percent-escaped UTF-8. Mail text takes two steps: DecodeEncodedWords undoes the Base64 of
 * its encoded words, and JisToShiftJis can then turn the escape-switched bytes into Shift_JIS. The
 * decoders accept damaged input: what they cannot read is kept, skipped or replaced, and no error
 * is reported.
 */
#include "support/MsnUtils.h"

#include <array>
#include <cstdint>
#include <optional>

#include "platform/CodePage.h"

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of needle in haystack from start, ASCII letter case ignored, or npos.
size_t FindIgnoringCase(std::string_view haystack, std::string_view needle) {
  // Keeps a needle longer than the haystack from being compared at all.
  if (needle.size() > haystack.size()) return std::string_view::npos;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (SameTextIgnoringCase(haystack.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte of a "%XX" at text[i] with two hex digits and a value other than 0, else -1.
int EscapedByte(std::string_view text, std::size_t i) {
  // The length is tested before the two digits are read. A "%00" is refused further down, so no
  // decoded text gains a NUL from an escape.
  if (text[i] != '%' || text.size() - i < 3) return -1;
  int high = HexValue(text[i + 1]);
  int low = HexValue(text[i + 2]);
  int value = high * 16 + low;
  return high >= 0 && low >= 0 && value != 0 ? value : -1;
}

void AppendEscaped(std::string& out, unsigned char byte) {
  out += '%';
  out += kUpperHex[byte >> 4];
  out += kUpperHex[byte & 0x0F];
}

// Base64 (RFC 2045): characters outside the alphabet are skipped; a final group of two or three
// characters gives one or two bytes, a lone final character nothing.
std::string DecodeBase64(std::string_view text) {
  // Built at compile time: 0 to 63 for the alphabet, -1 for every other byte. The "=" is among the
  // latter, so padding is skipped like a line break.
  static constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
    return values;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int count = 0;
  for (char c : text) {
    int value = kValues[static_cast<unsigned char>(c)];
    if (value < 0) continue;
    group = (group << 6) | uint32_t(value);
    // Four characters of 6 bits make three bytes: "TWFu" has the values 19, 22, 5 and 46, which
    // join to 0x4D616E, "Man".
    if (++count == 4) {
      out += char(group >> 16);
      out += char(group >> 8);
      out += char(group);
      group = 0;
      count = 0;
    }
  }
  // Two characters hold 12 bits, of which the low 4 are filler; three hold 18, with 2 of filler.
  // "TQ" is 0x4D0, and shifted by 4 gives 0x4D, "M".
  if (count == 2) {
    out += char(group >> 4);
  } else if (count == 3) {
    out += char(group >> 10);
    out += char(group >> 2);
  }
  return out;
}

bool StartsWith(std::string_view text, size_t at, std::string_view prefix) {
  // at must not be beyond the end of text, or the subtraction would wrap.
  return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// Length of the escape sequence from table that text holds at position at, tried in order; 0 if
// none.
template <size_t N>
size_t MatchEscape(std::string_view text, size_t at, const std::array<std::string_view, N>& table) {
  for (std::string_view sequence : table)
    if (StartsWith(text, at, sequence)) return sequence.size();
  return 0;
}

// No sequence in either table is the beginning of another, so their order does not change what
// matches. An addition that breaks this has to stand before its shorter relative.
constexpr std::array<std::string_view, 4> kKanjiIn = {
    "\x1B\x24\x40", "\x1B\x24\x42", "\x1B\x26\x40\x1B\x24\x42", "\x1B\x24\x28\x44"};
constexpr std::array<std::string_view, 5> kKanjiOut = {
    "\x1B\x28\x4A", "\x1B\x28\x48", "\x1B\x28\x42", "\x1B\x28\x49", "\x1B\x28\x40"};

// Packs two rows of 94 characters under one lead byte, the odd row in the lower half of the trail
// bytes and the even row in the upper. 0x25 0x22 becomes 0x83 0x41 by the odd branch; 0x30 0x21
// becomes 0x88 0x9F by the even one.
void AppendShiftJisPair(std::string& out, uint8_t j1, uint8_t j2) {
  uint8_t b1 = uint8_t(j1 - 0x20);
  uint8_t b2 = uint8_t(j2 - 0x20);
  if (b1 & 1) {
    b1 = uint8_t(b1 + 1);
    b2 = uint8_t(b2 + 0x3F);
    // Shift_JIS has no trail byte 0x7F, so from there on the values move up by one.
    if (b2 >= 0x7F) b2 = uint8_t(b2 + 1);
  } else {
    b2 = uint8_t(b2 + 0x9E);
  }
  uint8_t s1 = uint8_t((b1 >> 1) | 0x80);
  // Lead bytes jump from 0x9F to 0xE0, because the range between holds single-byte katakana: 0xA0
  // becomes 0xE0.
  if (s1 >= 0xA0) s1 |= 0x40;
  out += char(s1);
  out += char(b2);
}

}  // namespace

// Folds only A to Z; bytes from 0x80 up must be equal, so the result does not depend on a locale.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string_view TrimSpacesAndControls(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::u16string DecodeUtf8Leniently(std::string_view utf8) {
  std::u16string text = platform::Utf8ToUtf16(utf8);
  // An empty result from text that is not empty is taken as a refusal of the whole; only then are
  // the bytes decoded one character at a time below.
  if (!text.empty() || utf8.empty()) return text;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    unsigned char lead = *p++;
    // The number of continuation bytes the lead asks for; -1 for a byte that cannot lead, such as
    // a stray 0x80.
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1Fu : extra == 2 ? lead & 0x0Fu : lead & 0x07u;
    int taken = 0;
    // Stops at the first byte that does not continue the character and leaves it for the next
    // turn, so a cut sequence costs one U+FFFD and not the character after it.
    while (taken < extra && p < end && (*p & 0xC0) == 0x80) {
      c = c << 6 | (*p++ & 0x3Fu);
      ++taken;
    }
    static constexpr char32_t Minimum[] = {0, 0x80, 0x800, 0x10000};
    // Minimum refuses overlong forms: 0xC0 0x80 gives 0, below the 0x80 that two bytes must reach.
    // The test of extra has to come first, as -1 would index before the table.
    bool valid = extra >= 0 && taken == extra && c >= Minimum[extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (!valid) {
      text += u'\uFFFD';
    } else if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give 0xD83D, the lower ten,
      // 0x200, give 0xDE00.
      text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      text += static_cast<char16_t>(c);
    }
  }
  return text;
}

std::vector<std::string> SplitTokens(std::string_view text, std::string_view separator,
                                     int maximum) {
  std::vector<std::string> pieces;
  std::string_view rest = text;
  if (!separator.empty()) {
    for (size_t at; (at = rest.find(separator)) != std::string_view::npos;) {
      // The last permitted piece takes all that is left: "a b c" split at blanks with maximum 2
      // gives "a" and "b c". 0 sets no limit.
      if (maximum != 0 && static_cast<int64_t>(pieces.size()) >= int64_t{maximum} - 1) break;
      pieces.emplace_back(rest.substr(0, at));
      rest.remove_prefix(at + separator.size());
    }
  }
  // Empty pieces are kept between separators but not at the end: "a,,b" gives three pieces, "a,"
  // only one.
  if (!rest.empty()) pieces.emplace_back(rest);
  return pieces;
}

// The first line of that name wins. Its name ends at the first "=", so a value may contain more of
// them; an absent name and an empty value both give "".
std::string THeaderList::Value(std::string_view name) const {
  for (const std::string& line : Lines_) {
    size_t equals = line.find('=');
    if (equals != std::string::npos &&
        SameTextIgnoringCase(std::string_view(line).substr(0, equals), name))
      return line.substr(equals + 1);
  }
  return {};
}

// Stores "Name: value" as "Name=value", the form Value searches. A line without ": " is kept
// unchanged, an empty one included.
THeaderList ParseHeaders(std::string_view text) {
  std::vector<std::string> lines;
  lines.reserve(8);  // a chat message has five or six
  size_t start = 0;
  while (start < text.size()) {
    // A plain scan: find_first_of would look each byte up in the set with a call of its own, and
    // every message received comes through here.
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string_view line = text.substr(start, end - start);
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos) {
      lines.emplace_back(line);
    } else {
      std::string& pair = lines.emplace_back();
      pair.reserve(line.size() - 1);
      pair += line.substr(0, colon);
      pair += '=';
      pair += line.substr(colon + 2);
    }
    if (end == text.size()) break;
    // CR LF counts as one line end, a lone CR or LF as one too; without the pair test each CR LF
    // would add an empty line.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return THeaderList(std::move(lines));
}

std::string EncodeName(std::u16string_view text) {
  std::string utf8 = platform::Utf16ToUtf8(text);
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 4);
  for (char c : utf8) {
    unsigned char byte = static_cast<unsigned char>(c);
    // Control bytes are escaped too: a name with a raw CR LF would end our command line early
    // and let its owner append a command of their own.
    if (byte == ' ' || byte == '%' || byte < 0x20)
      AppendEscaped(out, byte);
    else
      out += c;
  }
  return out;
}

std::u16string DecodeName(std::string_view wire) {
  std::u16string name;
  DecodeNameInto(name, wire);
  return name;
}

void DecodeNameInto(std::u16string& name, std::string_view wire) {
  // Most names are ASCII once decoded, where UTF-8 and UTF-16 differ in width only: widened in one
  // pass, a short one into memory here and then into name at once. A name that is not goes
  // through both conversions.
  auto widen = [wire](char16_t* out) -> std::optional<std::size_t> {
    // Gives the length written, or nothing at the first byte from 0x80 up. It writes at most one
    // unit per wire byte, so room for wire.size() units is enough.
    std::size_t length = 0;
    for (std::size_t i = 0; i < wire.size(); ++i) {
      int byte = wire[i] == '%' ? EscapedByte(wire, i) : -1;
      if (byte < 0) byte = static_cast<unsigned char>(wire[i]);
      else i += 2;
      if (byte >= 0x80) return std::nullopt;
      out[length++] = static_cast<char16_t>(byte);
    }
    return length;
  };
  constexpr std::size_t kShort = 64;
  std::optional<std::size_t> length;
  if (wire.size() <= kShort) {
    char16_t widened[kShort];
    if ((length = widen(widened))) name.assign(widened, *length);
  } else {
    name.resize(wire.size());
    // The name was sized for the worst case and shrinks to what the escapes left: "a%20b" takes 5
    // units, then 3.
    if ((length = widen(name.data()))) name.resize(*length);
  }
  // Starts again from wire and replaces whatever the abandoned pass left in name.
  if (!length) name = platform::Utf8ToUtf16(PercentDecode(wire));
}

// Stricter than EncodeName: everything but ASCII letters and digits is escaped, so "a.b" becomes
// "a%2Eb". Three times the input is the most it can need.
std::string PercentEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      out += c;
    else
      AppendEscaped(out, static_cast<unsigned char>(c));
  }
  return out;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A single pass, so decoded text is not decoded again: "%2541" gives "%41". A malformed escape
    // stays as it is written.
    if (int byte = EscapedByte(text, i); byte >= 0) {
      out += char(byte);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Replaces each encoded word by its bytes and copies the text around it: "x
// =?ISO-2022-JP?B?TWFu?=" gives "x Man". The bytes stay in the word's own character set.
std::string DecodeEncodedWords(std::string_view text) {
  constexpr std::string_view kStart = "=?ISO-2022-JP?B?";
  constexpr std::string_view kEnd = "?=";
  std::string out;
  out.reserve(text.size());
  std::string_view rest = text;
  for (;;) {
    size_t start = FindIgnoringCase(rest, kStart);
    if (start == std::string_view::npos) break;
    size_t end = rest.find(kEnd, start + kStart.size());
    // A word without its end is no word: it is appended as written after the loop.
    if (end == std::string_view::npos) break;
    out.append(rest.substr(0, start));
    std::string_view encoded = rest.substr(start + kStart.size(), end - start - kStart.size());
    encoded = encoded.substr(0, encoded.find('='));
    out += DecodeBase64(encoded);
    rest.remove_prefix(end + kEnd.size());
  }
  out.append(rest);
  return out;
}

// Walks the text with one piece of state, whether bytes go in pairs. Escape sequences switch it
// and are dropped from the output: 1B 24 42 30 21 1B 28 42 gives 88 9F.
std::string JisToShiftJis(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool doubleByte = false;
  size_t i = 0;
  while (i < text.size()) {
    const bool escape = text[i] == '\x1B';
    // Escapes are looked for before pairs; otherwise the one that ends double-byte mode would be
    // converted as characters.
    if (size_t length = escape ? MatchEscape(text, i, kKanjiIn) : 0) {
      doubleByte = true;
      i += length;
    } else if (size_t length = escape ? MatchEscape(text, i, kKanjiOut) : 0) {
      doubleByte = false;
      i += length;
    } else if (doubleByte && text.size() - i >= 2) {
      AppendShiftJisPair(out, uint8_t(text[i]), uint8_t(text[i + 1]));
      i += 2;
    } else {
      // Single-byte mode, or half a pair cut off at the end: copied as it is.
      out += text[i];
      ++i;
    }
  }
  return out;
}
