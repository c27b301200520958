// Text helpers shared by every protocol unit: tokens, header blocks, the escaped wire form of
// display names, percent encoding and the ISO-2022-JP mail header encoding. Stateless; malformed
// input gives a defined result, never an error.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Cuts text at each separator. Two separators in a row give an empty piece, a trailing separator
// gives no empty last piece, and the empty text gives no piece. With a maximum of N (> 0) the N-th
// piece is the whole remainder, separators included. An empty separator never matches.
std::vector<std::string> SplitTokens(std::string_view text, std::string_view separator,
                                     int maximum = 0);

// True when a and b differ at most in the case of ASCII letters.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// A space or a control byte, DEL included.
inline bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

// text without leading and trailing spaces and control bytes (DEL included).
std::string_view TrimSpacesAndControls(std::string_view text);
// text without leading and trailing spaces and tabs: the white space around an HTTP header's value.
std::string_view TrimSpacesAndTabs(std::string_view text);

// The lines of a header block (or of a body of "Name: value" lines), each with its first ": "
// turned into "=".
class THeaderList {
 public:
  THeaderList() = default;
  explicit THeaderList(std::vector<std::string> lines) : Lines_(std::move(lines)) {}

  const std::vector<std::string>& Lines() const { return Lines_; }
  int Count() const { return static_cast<int>(Lines_.size()); }

  // The text after the first "=" of the first line whose text before that "=" equals name,
  // letter case ignored; "" when no line has the name.
  std::string Value(std::string_view name) const;

 private:
  std::vector<std::string> Lines_;
};

// CR LF, a lone CR and a lone LF each end a line; a final line break adds no empty line.
THeaderList ParseHeaders(std::string_view text);

// UTF-16 display name to its UTF-8 wire form: space, "%" and every control byte below 0x20 are
// written "%XX", all other bytes travel raw.
std::string EncodeName(std::u16string_view text);
// The wire form back to UTF-16; "" when the decoded bytes are not valid UTF-8.
std::u16string DecodeName(std::string_view wire);
// DecodeName into name, whose memory is reused: for names decoded line after line.
void DecodeNameInto(std::u16string& name, std::string_view wire);

// UTF-8 text as UTF-16, every malformed or cut-off sequence standing as one U+FFFD, so that a
// broken character costs that character only.
std::u16string DecodeUtf8Leniently(std::string_view utf8);

// Every byte but ASCII letters and digits becomes "%XX" (upper-case hex).
std::string PercentEncode(std::string_view text);
// "%XX" with two hex digits and a value other than 0 becomes that byte; any other "%" is kept.
std::string PercentDecode(std::string_view text);

// Replaces each "=?ISO-2022-JP?B?...?=" (marker case ignored) by its Base64-decoded raw bytes;
// other text, other encoded words included, stays as it is.
std::string DecodeEncodedWords(std::string_view text);

// ISO-2022-JP bytes to Shift_JIS: escape sequences switch between single- and double-byte mode
// and are dropped; JIS X 0208 pairs are mapped arithmetically.
std::string JisToShiftJis(std::string_view text);
