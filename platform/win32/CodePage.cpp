/*
 * Converts text between UTF-16 and UTF-8 or the system's ANSI code page, each way by asking the
 * system for the length first and filling a string of that size second. Failure and empty input
 * both come back as an empty string.
 */
#include "platform/CodePage.h"

#include <windows.h>

namespace platform {
namespace {

std::u16string ToUtf16(UINT codePage, DWORD flags, std::string_view text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::u16string out(static_cast<size_t>(length), u'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()),
                      reinterpret_cast<wchar_t*>(out.data()), length);
  return out;
}

std::string FromUtf16(UINT codePage, std::u16string_view text, const char* defaultChar) {
  if (text.empty()) return {};
  auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  int length = WideCharToMultiByte(codePage, 0, wide, static_cast<int>(text.size()), nullptr, 0, defaultChar, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide, static_cast<int>(text.size()), out.data(), length, defaultChar, nullptr);
  return out;
}

}  // namespace

// The strict flag makes malformed UTF-8 fail as a whole, so the result is empty rather than partly
// replaced.
std::u16string Utf8ToUtf16(std::string_view utf8) { return ToUtf16(CP_UTF8, MB_ERR_INVALID_CHARS, utf8); }

// With CP_UTF8 the system accepts no default character, hence nullptr.
std::string Utf16ToUtf8(std::u16string_view text) { return FromUtf16(CP_UTF8, text, nullptr); }

std::u16string AnsiToUtf16(std::string_view ansi) { return ToUtf16(CP_ACP, 0, ansi); }

std::string Utf16ToAnsi(std::u16string_view text) { return FromUtf16(CP_ACP, text, "?"); }

}  // namespace platform
