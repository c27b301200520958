// Dotted IPv4 text, the same on every system.
#include "platform/Resolver.h"

namespace platform {

std::optional<IPv4Address> ParseIPv4(std::string_view text) {
  IPv4Address address{};
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // Stopping after four digits keeps value at 9999 or less, so it cannot overflow.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    address[part] = static_cast<std::uint8_t>(value);
  }
  // Trailing text, even a space, makes the whole address invalid.
  if (at != text.size()) return std::nullopt;
  // Refused although each part is in range.
  if (address == IPv4Address{255, 255, 255, 255}) return std::nullopt;
  return address;
}

std::string FormatIPv4(const IPv4Address& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

}  // namespace platform
