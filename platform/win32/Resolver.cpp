/*
 * Resolves a host name to its first IPv4 address, blocking the calling thread, and reads the
 * machine's own name; both start Winsock first.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/Resolver.h"
#include "platform/common/SocketSystem.h"

#include <cstring>

#include "platform/win32/Winsock.h"

namespace platform {

std::optional<IPv4Address> net::SystemLookup(const std::string& host) {
  if (!win32::StartWinsock()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  IPv4Address address{};
  // The AF_INET hint makes the sockaddr_in cast valid; the four bytes stay in network order.
  std::memcpy(address.data(), &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
  ::freeaddrinfo(found);
  return address;
}

std::string LocalHostName() {
  if (!win32::StartWinsock()) return "";
  char name[256] = {};
  // One byte is held back so the zero-filled array stays terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace platform
