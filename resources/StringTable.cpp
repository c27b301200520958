#include "resources/StringTable.h"

#include <string_view>

#include "platform/CodePage.h"

namespace resources {
namespace {

struct Entry {
  int Id;
  std::string_view Text;
};

// A constant table: it has no constructor or destructor, so texts can be looked up at any moment
// of the module's life, the leak report at unload included.
constexpr Entry Table[] = {
#define TEXT(name, id, text) {id, text},
#define ERROR_TEXT(code, text) {ErrorTextBase + (code), text},
#include "resources/Strings.def"
#undef TEXT
#undef ERROR_TEXT
};

const Entry* Find(int id) {
  for (const Entry& entry : Table)
    if (entry.Id == id) return &entry;
  return nullptr;
}

}  // namespace

std::u16string LoadText(int id) {
  const Entry* found = Find(id);
  return found ? platform::Utf8ToUtf16(found->Text) : std::u16string();
}

std::string LoadAnsiText(int id) { return platform::Utf16ToAnsi(LoadText(id)); }

std::u16string ErrorText(int code) {
  const Entry* found = code >= 0 && code < ErrorTextBase ? Find(ErrorTextBase + code) : nullptr;
  return found ? platform::Utf8ToUtf16(found->Text) : LoadText(IDS_UNKNOWN_ERROR);
}

}  // namespace resources
