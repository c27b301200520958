// The codes a person types and reads for statuses (FLN NLN BSY IDL BRB AWY PHN LUN HDN, 0 to 8,
// the same numbers in host and plug-in) and for the four lists (FL RL AL BL, 0 to 3).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivhost {

// "?N" for a number outside the table.
std::string StatusCode(int32_t status);
// The number of a code, upper or lower case; nothing for an unknown code.
std::optional<uint32_t> ParseStatus(const std::string& code);

std::string ListCode(uint32_t listType);
std::optional<uint32_t> ParseList(const std::string& code);

}  // namespace kivhost
