// The user-visible texts, by id (the ids are those of the Windows string table).
#pragma once

#include <string>

namespace resources {

enum StringId : int {
#define TEXT(name, id, text) name = id,
#define ERROR_TEXT(code, text)
#include "resources/Strings.def"
#undef TEXT
#undef ERROR_TEXT
};

constexpr int ErrorTextBase = 10000;

// The text as UTF-16; "" for an id the table does not hold.
std::u16string LoadText(int id);
// The same in the system code page.
std::string LoadAnsiText(int id);
// The text of a server error code; codes without one of their own give IDS_UNKNOWN_ERROR's text.
std::u16string ErrorText(int code);

}  // namespace resources
