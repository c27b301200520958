/*
 * Turns a host name into one IPv4 address, trying it as dotted text before asking the system.
 */
#include "platform/Resolver.h"

#include "platform/common/SocketSystem.h"

namespace platform {

std::optional<IPv4Address> ResolveIPv4(const std::string& host) {
  if (auto address = ParseIPv4(host)) return address;
  if (host.empty()) return std::nullopt;
  auto address = net::SystemLookup(host);
  // An empty result never equals an address, so a failed lookup passes on to the return below.
  if (address == IPv4Address{255, 255, 255, 255}) return std::nullopt;
  return address;
}

std::string LocalIPv4Address() {
  std::string name = LocalHostName();
  if (name.empty()) return "";
  auto address = ResolveIPv4(name);
  return address ? FormatIPv4(*address) : "";
}

}  // namespace platform
