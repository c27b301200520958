// Dotted IPv4 text as the sockets read it (a server's redirect and switchboard addresses, the
// proxy targets), against a reading of the grammar written here: four decimal parts of one to
// three digits, each at most 255, three dots and nothing else, 255.255.255.255 counting as no
// address. What is read prints back to text that reads as the same address.
#include <array>
#include <optional>

#include "platform/Resolver.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

std::optional<platform::IPv4Address> ByTheGrammar(std::string_view text) {
  platform::IPv4Address address{};
  std::size_t part = 0, digits = 0;
  unsigned value = 0;
  for (char c : text) {
    if (c == '.') {
      if (digits == 0 || part == 3) return std::nullopt;
      address[part++] = static_cast<std::uint8_t>(value);
      digits = value = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 255) return std::nullopt;
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  if (part != 3 || digits == 0) return std::nullopt;
  address[3] = static_cast<std::uint8_t>(value);
  if (address == platform::IPv4Address{255, 255, 255, 255}) return std::nullopt;
  return address;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view text = AsText(data, size);
  std::optional<platform::IPv4Address> parsed = platform::ParseIPv4(text);
  Require(parsed == ByTheGrammar(text), "ParseIPv4 reads exactly the dotted quads");
  if (parsed)
    Require(platform::ParseIPv4(platform::FormatIPv4(*parsed)) == parsed, "an address prints back to itself");
  return 0;
}
