// Text conversions between UTF-16, UTF-8 and the system code page (CP932 on the target systems and
// on the POSIX build). Callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Strict: text that is not valid UTF-8 (overlong forms and encoded surrogates included) gives "".
std::u16string Utf8ToUtf16(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// System code page <-> UTF-16. Bytes or characters that have no mapping become "?" / U+30FB.
std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view text);

}  // namespace platform
