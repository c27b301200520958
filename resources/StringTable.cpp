#include "resources/StringTable.h"

#include <unordered_map>

#include "platform/CodePage.h"

namespace resources {
namespace {

const std::unordered_map<int, const char*>& Table() {
  static const std::unordered_map<int, const char*> table = {
#define TEXT(name, id, text) {id, text},
#define ERROR_TEXT(code, text) {ErrorTextBase + (code), text},
#include "resources/Strings.def"
#undef TEXT
#undef ERROR_TEXT
  };
  return table;
}

}  // namespace

std::u16string LoadText(int id) {
  auto found = Table().find(id);
  return found == Table().end() ? std::u16string() : platform::Utf8ToUtf16(found->second);
}

std::string LoadAnsiText(int id) { return platform::Utf16ToAnsi(LoadText(id)); }

std::u16string ErrorText(int code) {
  if (code < 0 || code >= ErrorTextBase) return LoadText(IDS_UNKNOWN_ERROR);
  auto found = Table().find(ErrorTextBase + code);
  return found == Table().end() ? LoadText(IDS_UNKNOWN_ERROR) : platform::Utf8ToUtf16(found->second);
}

}  // namespace resources
