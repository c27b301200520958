/*
 * Translates status and list numbers to their short codes and back. A code's position in its table
 * is its number, so both directions read the same table and cannot disagree.
 */
#include "MsnCodes.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kivhost {

namespace {

// Order carries the meaning: IDL at index 3 is status 3, so inserting or moving an entry renumbers
// the codes after it.
constexpr std::array<const char*, 9> StatusCodes = {"FLN", "NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN"};
constexpr std::array<const char*, 4> ListCodes = {"FL", "RL", "AL", "BL"};

template <size_t N>
std::optional<uint32_t> Find(const std::array<const char*, N>& codes, std::string code) {
  // The tables are upper case, so "nln" becomes "NLN" and matches index 1.
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  for (size_t i = 0; i < N; ++i)
    if (code == codes[i]) return static_cast<uint32_t>(i);
  return std::nullopt;
}

}  // namespace

std::string StatusCode(int32_t status) {
  if (status >= 0 && size_t(status) < StatusCodes.size()) return StatusCodes[size_t(status)];
  return "?" + std::to_string(status);
}

std::optional<uint32_t> ParseStatus(const std::string& code) { return Find(StatusCodes, code); }

std::string ListCode(uint32_t listType) {
  return listType < ListCodes.size() ? ListCodes[listType] : "?" + std::to_string(listType);
}

std::optional<uint32_t> ParseList(const std::string& code) { return Find(ListCodes, code); }

}  // namespace kivhost
