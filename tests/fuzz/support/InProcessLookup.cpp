// The host-name lookups of SocketSystem.h and Resolver.h, in place of the system's: no name goes
// to a resolver. Every name is found at LookedUpAddress, unless the faults of the run make lookups
// fail; the asynchronous lookup answers on the loop, as the system's does from its thread.
#include "platform/MainThread.h"
#include "platform/Socket.h"
#include "platform/common/SocketSystem.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/StandIns.h"

namespace platform {

std::optional<IPv4Address> net::SystemLookup(const std::string&) {
  if (fuzz::standins::LookupsFail()) return std::nullopt;
  return fuzz::LookedUpAddress;
}

void net::StartHostLookup(const std::string& host, LookupDone done) {
  std::optional<IPv4Address> address = ResolveIPv4(host);
  PostToMainThread([done = std::move(done), address] { done(address, address ? 0 : SocketErrorLookupFailed); });
}

std::string LocalHostName() { return fuzz::LocalHostName; }

}  // namespace platform
