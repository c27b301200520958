// Port mappings on the local network's router: an external TCP port of the router forwarded to a
// port that this computer listens on, so that a peer on the other side of the router can connect.
// UPnP IGD is asked first (SSDP discovery, then the WANIPConnection or WANPPPConnection service),
// NAT-PMP where no IGD answers. Windows asks UPnP through the system's NAT traversal interfaces
// (hnetcfg) and NAT-PMP with requests of its own; POSIX builds through libminiupnpc and libnatpmp.
//
// Every call waits for the router, so none belongs on the main thread: a RouterPortMapper is made,
// used and destroyed on one other thread (on Windows its COM objects belong to it). The router found is remembered by the object, so
// a network without a router that answers costs one bounded discovery per object, and every later
// call answers at once. Nothing here removes a mapping by itself: the owner unmaps what it mapped
// (a mapping left behind ends with its lease).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class RouterProtocol { None, Upnp, NatPmp };

struct RouterInfo {
  RouterProtocol Protocol = RouterProtocol::None;
  std::string ExternalAddress;  // dotted IPv4 as the router tells it; "" when it does not
  std::string Note;             // what was tried and what came back, for the log
};

struct RouterMapping {
  bool Mapped = false;
  std::uint16_t InternalPort = 0;
  std::uint16_t ExternalPort = 0;  // the router's choice, which need not be the one asked for
  std::string ExternalAddress;     // as the router tells it with the mapping; "" when it does not
  std::string Note;                // the router's answer when it refused, in its words and code
};

class RouterPortMapper {
 public:
  // Finds nothing yet and sends nothing.
  RouterPortMapper();
  ~RouterPortMapper();
  RouterPortMapper(const RouterPortMapper&) = delete;
  RouterPortMapper& operator=(const RouterPortMapper&) = delete;

  // The local network's router and its external address. The first call looks for it: UPnP IGD
  // discovery (about a second), then NAT-PMP (under a second); later calls ask the router found
  // for its address again, or answer at once that there is none.
  RouterInfo FindRouter();
  // Asks the router that FindRouter found for a TCP mapping of externalPort to internalPort of
  // this computer, with a description and a lease in seconds (a router that takes only permanent
  // mappings is asked again for one). Without a router: not mapped, with a note saying so.
  RouterMapping Map(std::uint16_t internalPort, std::uint16_t externalPort, const std::string& description,
                    std::uint32_t leaseSeconds);
  // Removes a mapping that Map made; false when the router refused or did not answer.
  bool Unmap(const RouterMapping& mapping);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
