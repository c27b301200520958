/*
 * Splits a text from the input and joins the pieces again, so that a piece lost, altered or out of
 * order shows up as a different text.
 */
#include "support/MsnUtils.h"
#include "tests/fuzz/FuzzCheck.h"

// The first byte chooses the separator length (1 to 3 bytes, taken next) and the maximum (0 to 4).
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size < 1) return 0;
  // A first byte of 7 gives 1 + 7 % 3 = 2 separator bytes and a maximum of (7 / 3) % 5 = 2.
  size_t separatorLength = 1 + data[0] % 3;
  int maximum = (data[0] / 3) % 5;
  if (size < 1 + separatorLength) return 0;
  std::string_view separator = AsText(data + 1, separatorLength);
  std::string_view text = AsText(data + 1 + separatorLength, size - 1 - separatorLength);

  std::vector<std::string> pieces = SplitTokens(text, separator, maximum);
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  Require(joined == text || joined + std::string(separator) == text,
          "pieces joined give the text less a trailing separator");
  if (maximum > 0) Require(pieces.size() <= size_t(maximum), "no more pieces than the maximum");
  // Only a maximum of 0 leaves the count unchecked, and then no separator may remain inside a
  // piece.
  if (maximum == 0)
    for (const std::string& piece : pieces)
      Require(piece.find(separator) == std::string::npos, "no piece holds the separator");
  return 0;
}
