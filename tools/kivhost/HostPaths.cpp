/*
 * Converts file names between the system code page, UTF-8 and the file system's own form, going
 * through UTF-16 for the code page so that Windows and POSIX builds share one path and unmappable
 * names are detected.
 */
#include "HostPaths.h"

#include "platform/CodePage.h"

namespace kivhost {
namespace {

std::u16string PathToUtf16(const std::filesystem::path& path) {
#ifdef _WIN32
  std::wstring wide = path.native();
  return std::u16string(wide.begin(), wide.end());
#else
  return platform::Utf8ToUtf16(path.native());
#endif
}

std::filesystem::path PathFromUtf16(const std::u16string& text) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
  return std::filesystem::path(platform::Utf16ToUtf8(text));
#endif
}

}  // namespace

std::filesystem::path PathFromAnsi(std::string_view ansi) { return PathFromUtf16(platform::AnsiToUtf16(ansi)); }

std::optional<std::string> PathToAnsi(const std::filesystem::path& path) {
  std::u16string text = PathToUtf16(path);
  // Without this test a failed conversion, empty here, would survive the round trip below and pass
  // as an empty name.
  if (text.empty() != path.empty()) return std::nullopt;  // a POSIX path that is not UTF-8
  std::string ansi = platform::Utf16ToAnsi(text);
  // Characters without a mapping come back as something else.
  if (platform::AnsiToUtf16(ansi) != text) return std::nullopt;
  return ansi;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // The char8_t string makes path read the bytes as UTF-8 on Windows too, not in the narrow code
  // page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace kivhost
