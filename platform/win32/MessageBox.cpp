#include "platform/MessageBox.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/CodePage.h"

namespace platform {
namespace {

// MSNP8_MESSAGEBOX_LOG names a file that takes the boxes instead of the screen, one line each in
// UTF-8 ("caption<TAB>text"), answered with IDOK: unattended runs and tests read it there.
bool LogInstead(const std::u16string& caption, const std::u16string& text) {
  const char* log = std::getenv("MSNP8_MESSAGEBOX_LOG");
  if (!log || !*log) return false;
  std::FILE* file = std::fopen(log, "ab");
  if (!file) return false;
  std::string line = Utf16ToUtf8(caption) + "\t" + Utf16ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
  return true;
}

}  // namespace

int ShowMessageBox(const std::u16string& caption, const std::u16string& text, unsigned type) {
  if (LogInstead(caption, text)) return IDOK;
  return MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()),
                     reinterpret_cast<const wchar_t*>(caption.c_str()), type);
}

}  // namespace platform
