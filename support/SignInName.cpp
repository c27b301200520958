/*
 * Converts the name to UTF-16, adds 0x20 to each Latin capital ('A' 0x41 becomes 'a' 0x61) and
 * converts back.
 */
#include "support/SignInName.h"

#include "platform/CodePage.h"

std::string LowerCaseSignInName(std::string_view name) {
  std::u16string text = platform::AnsiToUtf16(name);
  for (char16_t& c : text) {
    // 0xD7 is the multiplication sign, not a letter.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
      c = static_cast<char16_t>(c + 0x20);
    else if (c >= 0xFF21 && c <= 0xFF3A)  // full-width Latin capitals
      c = static_cast<char16_t>(c + 0x20);
  }
  return platform::Utf16ToAnsi(text);
}
