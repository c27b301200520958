// The system resolver, synchronous: these calls hold the calling thread until the answer comes.
// Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Four bytes in network order.
using IPv4Address = std::array<std::uint8_t, 4>;

// Strict dotted-quad text (four decimal parts, 0 to 255). 255.255.255.255 counts as no address,
// as it does for inet_addr.
std::optional<IPv4Address> ParseIPv4(std::string_view text);
// The first IPv4 address of host (dotted text needs no lookup); none when the lookup fails.
std::optional<IPv4Address> ResolveIPv4(const std::string& host);
std::string FormatIPv4(const IPv4Address& address);

// The local computer's host name ("" when the system gives none).
std::string LocalHostName();
// The first IPv4 address of the local host name as dotted text; "" when it has none.
std::string LocalIPv4Address();

}  // namespace platform
