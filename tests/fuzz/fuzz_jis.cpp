#include <cstring>
#include <memory>

#include "support/MsnUtils.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  // An exact-size heap copy, so that any read past the end is seen by the address sanitizer.
  std::unique_ptr<char[]> copy(new char[size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  std::string_view text(copy.get(), size);
  std::string sjis = JisToShiftJis(text);
  Require(sjis.size() <= size, "conversion never lengthens");
  if (text.find('\x1B') == std::string_view::npos) Require(sjis == text, "text without escapes is copied");
  return 0;
}
