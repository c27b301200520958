// Reading integers from protocol and settings text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The whole text as a signed 32-bit integer: decimal with an optional sign, or hexadecimal after a
// leading "$" (and, when hexPrefix0x is set, after "0x" or "0X" as in settings files). Anything
// else, out-of-range values included, gives nothing.
std::optional<std::int32_t> ParseInteger(std::string_view text, bool hexPrefix0x = false);

// True for one or more ASCII digits and nothing else.
bool IsDecimalNumber(std::string_view text);

// The lenient reading of protocol input: the value, or fallback when the text is not a number.
std::int32_t IntegerOr(std::string_view text, std::int32_t fallback);

// The whole text as an unsigned decimal number (digits only, no sign), read in 64 bits with an
// overflow check: nothing for other text and for values above INT64_MAX. Callers check the range
// they accept, so that a count from the network never wraps on the 32-bit build.
std::optional<std::int64_t> ParseDecimal(std::string_view text);

// value held to the signed 32-bit range: where counts computed in 64 bits go back into 32.
std::int32_t ClampToInt32(std::int64_t value);
