/*
 * Turns a name offered by a peer into one bare file name in a fixed order: decode, cut folder and
 * drive, replace forbidden characters, trim the end, then test for nothing left and for a device
 * name. Those two tests come last because the earlier cuts can produce either case.
 */
#include "filetransfer/SafeFileName.h"

#include "platform/CodePage.h"

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool IsForbidden(char16_t c) {
  return c < 0x20 || c == 0x7F || std::u16string_view(u"<>:\"|?*").find(c) != std::u16string_view::npos;
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name devices whatever follows the first dot.
bool IsDeviceName(std::u16string_view name) {
  // Trailing spaces leave the stem, so "con .txt" gives CON and becomes "_con .txt".
  std::u16string stem;
  for (char16_t c : name.substr(0, name.find(u'.'))) stem += AsciiUpper(c);
  while (!stem.empty() && stem.back() == u' ') stem.pop_back();
  if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL") return true;
  return stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) && stem[3] >= u'1' &&
         stem[3] <= u'9';
}

}  // namespace

std::string SafeFileName(std::string_view offered) {
  std::u16string name = platform::AnsiToUtf16(offered);
  std::size_t lastSeparator = name.find_last_of(u"/\\");
  if (lastSeparator != std::u16string::npos) name.erase(0, lastSeparator + 1);
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == u':') name.erase(0, 2);
  for (char16_t& c : name)
    if (IsForbidden(c)) c = u'_';
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
  // A name of dots alone, such as "..", is trimmed to nothing and ends up here.
  if (name.empty()) return "file";
  if (IsDeviceName(name)) name = u"_" + name;
  return platform::Utf16ToAnsi(name);
}
