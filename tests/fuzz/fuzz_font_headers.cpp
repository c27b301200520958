// The font of a received chat message, from the values of its two font lines (X-MMS-IM-Format
// and X-KIV-IM-Format) as any peer may write them. Properties: the font read, written out as this
// side writes its own and read again, is the same font (reading settles what it reads); the lines
// written are two header lines and no more, whatever the face name held.
// Input: the two values as two blocks.
#include "switchboard/MessageFormat.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzInput.h"

namespace {

// The writer leaves out a value of -1 (its "none"), which the reader then takes as missing: a peer's
// FFFFFFFF, read as -1, does not come back.
bool SameValue(std::int32_t read, std::int32_t again) { return read == -1 || read == again; }

bool SameFont(const TKivFontInfo& a, const TKivFontInfo& b) {
  return SameValue(a.Charset, b.Charset) && a.FontSize == b.FontSize && SameValue(a.Color, b.Color) &&
         a.BackColor == b.BackColor && a.Style == b.Style;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::string_view mms = input.Block();
  std::string_view kiv = input.Block();

  TKivFontInfo font{};
  std::u16string name;
  DecodeFontHeaders(mms, kiv, font, name);
  font.FontName = name.c_str();

  std::string lines = EncodeFontHeaders(font);
  constexpr std::string_view kMms = "X-MMS-IM-Format: ", kKiv = "\r\nX-KIV-IM-Format: ";
  std::size_t second = lines.find(kKiv);
  Require(lines.starts_with(kMms) && second != std::string::npos &&
              lines.find_first_of("\r\n", second + kKiv.size()) == std::string::npos &&
              lines.find_first_of("\r\n") == second,
          "the font goes out as two header lines");
  TKivFontInfo again{};
  std::u16string againName;
  DecodeFontHeaders(std::string_view(lines).substr(kMms.size(), second - kMms.size()),
                    std::string_view(lines).substr(second + kKiv.size()), again, againName);
  // The host, and so the writer, sees the face name up to its first NUL.
  std::u16string seen = name.substr(0, name.find(u'\0'));
  Require(SameFont(font, again) && againName == seen, "a font read, written and read again is the same");
  return 0;
}
