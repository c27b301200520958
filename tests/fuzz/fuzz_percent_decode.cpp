#include "support/MsnUtils.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view text = AsText(data, size);
  Require(PercentDecode(text).size() <= text.size(), "decoding never lengthens");
  // %00 is never decoded, so NUL does not survive the round trip.
  if (text.find('\0') == std::string_view::npos)
    Require(PercentDecode(PercentEncode(text)) == text, "PercentDecode(PercentEncode(x)) == x");
  return 0;
}
