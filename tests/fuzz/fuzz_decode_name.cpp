/*
 * Feeds arbitrary text to DecodeName, then checks that what EncodeName writes decodes to the same
 * name.
 */
#include "platform/CodePage.h"
#include "support/MsnUtils.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view text = AsText(data, size);
  DecodeName(text);

  std::u16string name = platform::Utf8ToUtf16(text);
  if (name.empty() || name.find(u'\0') != std::u16string::npos) return 0;
  std::string wire = EncodeName(name);
  // Unsigned, so that bytes from 0x80 up do not compare below a space.
  for (unsigned char byte : wire)
    Require(byte > ' ', "the wire form holds no space and no control byte");
  Require(DecodeName(wire) == name, "DecodeName(EncodeName(s)) == s");
  return 0;
}
