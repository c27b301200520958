#include "support/AddressRanges.h"

#include <cstdint>

namespace {

struct Range {
  std::uint32_t Base;
  int PrefixBits;
};

constexpr std::uint32_t Address(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return a << 24 | b << 16 | c << 8; }

constexpr Range NotGlobal[] = {
    {Address(0, 0, 0), 8},        {Address(10, 0, 0), 8},      {Address(100, 64, 0), 10},
    {Address(127, 0, 0), 8},      {Address(169, 254, 0), 16},  {Address(172, 16, 0), 12},
    {Address(192, 0, 0), 24},     {Address(192, 0, 2), 24},    {Address(192, 168, 0), 16},
    {Address(198, 18, 0), 15},    {Address(198, 51, 100), 24}, {Address(203, 0, 113), 24},
    {Address(224, 0, 0), 3},
};

}  // namespace

bool IsGloballyReachable(const platform::IPv4Address& address) {
  std::uint32_t value = std::uint32_t{address[0]} << 24 | std::uint32_t{address[1]} << 16 |
                        std::uint32_t{address[2]} << 8 | address[3];
  for (const Range& range : NotGlobal) {
    std::uint32_t mask = ~std::uint32_t{0} << (32 - range.PrefixBits);
    if ((value & mask) == range.Base) return false;
  }
  return true;
}
