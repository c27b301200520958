// The router of platform/PortMapping.h, in place of the system's: no SSDP search or NAT-PMP
// request leaves the process, and no router ever answers, so a listening transfer goes on without
// a mapping, as on a network without one.
#include "platform/PortMapping.h"

namespace platform {

class RouterPortMapper::Impl {};

RouterPortMapper::RouterPortMapper() : impl_(std::make_unique<Impl>()) {}

RouterPortMapper::~RouterPortMapper() = default;

RouterInfo RouterPortMapper::FindRouter() { return {RouterProtocol::None, "", "no router in a fuzz run"}; }

RouterMapping RouterPortMapper::Map(std::uint16_t internalPort, std::uint16_t, const std::string&, std::uint32_t) {
  return {false, internalPort, 0, "", "no router in a fuzz run"};
}

bool RouterPortMapper::Unmap(const RouterMapping&) { return false; }

}  // namespace platform
