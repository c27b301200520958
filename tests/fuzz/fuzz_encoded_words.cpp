/*
 * Decodes arbitrary text and checks that the result is never longer, and is identical when no
 * start marker occurs.
 */
#include <cctype>

#include "support/MsnUtils.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

bool HoldsStartMarker(std::string_view text) {
  // Must stay in lower case: only the text's side is folded before comparing.
  constexpr std::string_view kMarker = "=?iso-2022-jp?b?";
  // Adding on the left avoids a subtraction that would wrap for text shorter than the marker.
  for (size_t i = 0; i + kMarker.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < kMarker.size() && std::tolower(static_cast<unsigned char>(text[i + j])) == kMarker[j]) ++j;
    if (j == kMarker.size()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view text = AsText(data, size);
  std::string decoded = DecodeEncodedWords(text);
  Require(decoded.size() <= text.size(), "decoding never lengthens");
  if (!HoldsStartMarker(text)) Require(decoded == text, "text without encoded words is unchanged");
  return 0;
}
