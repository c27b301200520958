// The codes a person types and reads for statuses (FLN NLN BSY IDL BRB AWY PHN LUN HDN, 0 to 8,
// the same numbers in host and plug-in) and for the four lists (FL RL AL BL, 0 to 3); and what the
// common error codes of the plug-in's notices mean.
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

// For a notice that begins "Protocol Error #N" or "Socket Error #N" with a code people often
// meet, what it means ("217: the contact is offline or unknown"); nothing otherwise.
std::optional<std::string> ExplainError(const std::string& noticeText);

}  // namespace kivhost
