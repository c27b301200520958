/*
 * Answers host-name questions from the system: the IPv4 address of a host, the first one found,
 * and this machine's own name.
 */
#include "platform/Resolver.h"
#include "platform/common/SocketSystem.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace platform {

std::optional<IPv4Address> net::SystemLookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  IPv4Address address{};
  // The four bytes are copied in network order, so address[0] is the first number of the dotted
  // form.
  std::memcpy(address.data(), &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
  ::freeaddrinfo(found);
  return address;
}

std::string LocalHostName() {
  // The zeroed last byte, withheld from gethostname, always terminates the name.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace platform
