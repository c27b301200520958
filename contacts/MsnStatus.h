// The presence codes of the wire and their byte values (the host uses the same values).
#pragma once

#include <array>
#include <string_view>

#include "contacts/MemberList.h"

enum : TMsnStatus {
  StatusOffline = 0,  // FLN
  StatusOnline = 1,   // NLN
  StatusBusy = 2,     // BSY
  StatusIdle = 3,     // IDL
  StatusBeRightBack = 4,
  StatusAway = 5,
  StatusOnThePhone = 6,
  StatusOutToLunch = 7,
  StatusHidden = 8,  // HDN: signed in, shown to others as offline
};

inline constexpr std::array<std::string_view, 9> StatusCodes = {"FLN", "NLN", "BSY", "IDL", "BRB",
                                                                "AWY", "PHN", "LUN", "HDN"};

// The code of the low seven bits of status; "" when they are above 8.
constexpr std::string_view StatusCode(TMsnStatus status) {
  unsigned value = status & 0x7F;
  return value < StatusCodes.size() ? StatusCodes[value] : std::string_view();
}

// "NLN" to "HDN" give their value; anything else ("FLN" included) gives offline.
constexpr TMsnStatus StatusFromCode(std::string_view code) {
  for (unsigned i = 1; i < StatusCodes.size(); ++i)
    if (StatusCodes[i] == code) return static_cast<TMsnStatus>(i);
  return StatusOffline;
}
