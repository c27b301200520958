// Filling the placeholders of a text of the string table.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

// The format with its "%s" and "%d" placeholders replaced, in order, by values (already
// formatted); placeholders beyond the values stay as they are, and a format without any comes
// back as it is. Nothing in a value is read as a placeholder.
template <class Char>
std::basic_string<Char> FormatText(std::basic_string<Char> format,
                                   std::initializer_list<std::type_identity_t<std::basic_string_view<Char>>> values);

// The format with its first placeholder replaced by value.
inline std::string FormatText(std::string format, const std::string& value) {
  return FormatText<char>(std::move(format), {value});
}
