#include "support/FormatText.h"

template <class Char>
std::basic_string<Char> FormatText(std::basic_string<Char> format,
                                   std::initializer_list<std::type_identity_t<std::basic_string_view<Char>>> values) {
  std::size_t from = 0;
  for (const std::basic_string_view<Char>& value : values) {
    std::size_t at = format.find(Char('%'), from);
    while (at != format.npos && at + 1 < format.size() && format[at + 1] != Char('s') && format[at + 1] != Char('d'))
      at = format.find(Char('%'), at + 1);
    if (at == format.npos || at + 1 == format.size()) break;
    format.replace(at, 2, value);
    from = at + value.size();  // past the value put in
  }
  return format;
}

template std::string FormatText<char>(std::string, std::initializer_list<std::string_view>);
template std::u16string FormatText<char16_t>(std::u16string, std::initializer_list<std::u16string_view>);
