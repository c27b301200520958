// The router through the distribution's libminiupnpc (UPnP IGD) and libnatpmp (NAT-PMP).
#include "platform/PortMapping.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#define ENABLE_STRNATPMPERR
#include <natpmp.h>

namespace platform {
namespace {

// How long the SSDP discovery collects answers, and how long a NAT-PMP request waits for its
// answer with libnatpmp's resends (250 ms, then 500 ms more) before it counts as unanswered.
constexpr int UpnpDiscoveryMs = 1000;
constexpr int NatPmpAnswerMs = 750;
constexpr const char* InternetGatewayDevice = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
// UPnP's answer to a lease from a router that takes permanent mappings only.
constexpr int OnlyPermanentLeasesSupported = 725;

std::string UpnpError(int code) {
  const char* text = strupnperror(code);
  return std::to_string(code) + (text ? std::string(" ") + text : std::string());
}

std::string NatPmpError(int code) {
  const char* text = strnatpmperr(code);
  return text ? text : "error " + std::to_string(code);
}

std::string Dotted(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &address, text, sizeof text) ? text : "";
}

// One NAT-PMP request and its answer, bounded; 0 with the answer, or libnatpmp's error code
// (NATPMP_TRYAGAIN when nothing came in time).
class NatPmpExchange {
 public:
  NatPmpExchange() { Opened_ = initnatpmp(&NatPmp_, 0, 0) == 0; }
  ~NatPmpExchange() {
    if (Opened_) closenatpmp(&NatPmp_);
  }
  NatPmpExchange(const NatPmpExchange&) = delete;
  NatPmpExchange& operator=(const NatPmpExchange&) = delete;

  bool Opened() const { return Opened_; }
  std::string Gateway() const { return Dotted(in_addr{NatPmp_.gateway}); }

  int PublicAddress(natpmpresp_t& answer) {
    int sent = sendpublicaddressrequest(&NatPmp_);
    return sent < 0 ? sent : Answer(answer);
  }

  int Map(std::uint16_t internalPort, std::uint16_t externalPort, std::uint32_t lifetime, natpmpresp_t& answer) {
    int sent = sendnewportmappingrequest(&NatPmp_, NATPMP_PROTOCOL_TCP, internalPort, externalPort, lifetime);
    return sent < 0 ? sent : Answer(answer);
  }

 private:
  int Answer(natpmpresp_t& answer) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(NatPmpAnswerMs);
    for (;;) {
      timeval untilResend{};
      getnatpmprequesttimeout(&NatPmp_, &untilResend);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return NATPMP_TRYAGAIN;
      long wait = untilResend.tv_sec * 1000L + untilResend.tv_usec / 1000;
      pollfd readable{NatPmp_.s, POLLIN, 0};
      ::poll(&readable, 1, static_cast<int>(std::min<long>(std::max(wait, 1L), left.count())));
      int read = readnatpmpresponseorretry(&NatPmp_, &answer);
      if (read != NATPMP_TRYAGAIN) return read;
    }
  }

  natpmp_t NatPmp_{};
  bool Opened_ = false;
};

}  // namespace

class RouterPortMapper::Impl {
 public:
  ~Impl() {
    if (Protocol == RouterProtocol::Upnp) FreeUPNPUrls(&Urls);
  }

  // Looks once: UPnP IGD first, NAT-PMP where no IGD answers.
  void Look() {
    if (Looked) return;
    Looked = true;
    if (FindIgd()) return;
    NatPmpExchange exchange;
    natpmpresp_t answer{};
    int result = exchange.Opened() ? exchange.PublicAddress(answer) : NATPMP_ERR_CANNOTGETGATEWAY;
    if (result == 0) {
      Protocol = RouterProtocol::NatPmp;
      Found = "NAT-PMP at " + exchange.Gateway() + " (" + Found + ")";
      return;
    }
    Found += "; NAT-PMP: ";
    if (result == NATPMP_TRYAGAIN)
      Found += "no answer from " + exchange.Gateway() + " within " + std::to_string(NatPmpAnswerMs) + " ms";
    else
      Found += NatPmpError(result);
  }

  bool FindIgd() {
    int error = 0;
    // One search, for the gateway device itself: a search for every type in turn would wait the
    // whole time for each on a network where nothing answers.
    UPNPDev* devices = upnpDiscoverDevice(InternetGatewayDevice, UpnpDiscoveryMs, nullptr, nullptr,
                                          UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (!devices) {
      Found = "UPnP IGD: no answer within " + std::to_string(UpnpDiscoveryMs) + " ms";
      return false;
    }
    // 1: an IGD that says it is connected; 2: one that says it is not, which libminiupnpc also
    // answers for an IGD with a reserved external address: that address is judged by the caller.
    int valid = UPNP_GetValidIGD(devices, &Urls, &Data, LanAddress, sizeof LanAddress);
    freeUPNPDevlist(devices);
    if (valid == 1 || valid == 2) {
      Protocol = RouterProtocol::Upnp;
      Found = std::string("UPnP IGD at ") + Urls.controlURL;
      return true;
    }
    if (valid != 0) FreeUPNPUrls(&Urls);
    Found = "UPnP IGD: only devices that are no internet gateway answered";
    return false;
  }

  bool Looked = false;
  RouterProtocol Protocol = RouterProtocol::None;
  std::string Found;  // what the look found, or what it tried and got
  UPNPUrls Urls{};
  IGDdatas Data{};
  char LanAddress[64] = {};  // this computer's address towards the IGD
};

RouterPortMapper::RouterPortMapper() : impl_(std::make_unique<Impl>()) {}

RouterPortMapper::~RouterPortMapper() = default;

RouterInfo RouterPortMapper::FindRouter() {
  impl_->Look();
  RouterInfo info{impl_->Protocol, "", impl_->Found};
  if (impl_->Protocol == RouterProtocol::Upnp) {
    char address[40] = {};
    int result = UPNP_GetExternalIPAddress(impl_->Urls.controlURL, impl_->Data.first.servicetype, address);
    if (result == UPNPCOMMAND_SUCCESS)
      info.ExternalAddress = address;
    else
      info.Note += "; GetExternalIPAddress: " + UpnpError(result);
  } else if (impl_->Protocol == RouterProtocol::NatPmp) {
    NatPmpExchange exchange;
    natpmpresp_t answer{};
    int result = exchange.Opened() ? exchange.PublicAddress(answer) : NATPMP_ERR_CANNOTGETGATEWAY;
    if (result == 0)
      info.ExternalAddress = Dotted(answer.pnu.publicaddress.addr);
    else
      info.Note += "; public address: " + NatPmpError(result);
  }
  return info;
}

RouterMapping RouterPortMapper::Map(std::uint16_t internalPort, std::uint16_t externalPort,
                                    const std::string& description, std::uint32_t leaseSeconds) {
  impl_->Look();
  RouterMapping mapping;
  mapping.InternalPort = internalPort;
  if (impl_->Protocol == RouterProtocol::Upnp) {
    std::string external = std::to_string(externalPort), internal = std::to_string(internalPort);
    auto add = [&](std::uint32_t lease) {
      return UPNP_AddPortMapping(impl_->Urls.controlURL, impl_->Data.first.servicetype, external.c_str(),
                                 internal.c_str(), impl_->LanAddress, description.c_str(), "TCP", nullptr,
                                 std::to_string(lease).c_str());
    };
    int result = add(leaseSeconds);
    if (result == OnlyPermanentLeasesSupported) result = add(0);
    mapping.Mapped = result == UPNPCOMMAND_SUCCESS;
    if (mapping.Mapped)
      mapping.ExternalPort = externalPort;
    else
      mapping.Note = "UPnP AddPortMapping " + external + " -> " + impl_->LanAddress + ":" + internal + ": " +
                     UpnpError(result);
  } else if (impl_->Protocol == RouterProtocol::NatPmp) {
    NatPmpExchange exchange;
    natpmpresp_t answer{};
    int result = exchange.Opened() ? exchange.Map(internalPort, externalPort, leaseSeconds, answer)
                                   : NATPMP_ERR_CANNOTGETGATEWAY;
    mapping.Mapped = result == 0 && answer.pnu.newportmapping.mappedpublicport != 0;
    if (mapping.Mapped)
      mapping.ExternalPort = answer.pnu.newportmapping.mappedpublicport;
    else
      mapping.Note = "NAT-PMP mapping of port " + std::to_string(internalPort) + ": " +
                     (result == NATPMP_TRYAGAIN ? "no answer" : NatPmpError(result));
  } else {
    mapping.Note = impl_->Found;
  }
  return mapping;
}

bool RouterPortMapper::Unmap(const RouterMapping& mapping) {
  if (!mapping.Mapped) return false;
  if (impl_->Protocol == RouterProtocol::Upnp) {
    std::string external = std::to_string(mapping.ExternalPort);
    return UPNP_DeletePortMapping(impl_->Urls.controlURL, impl_->Data.first.servicetype, external.c_str(), "TCP",
                                  nullptr) == UPNPCOMMAND_SUCCESS;
  }
  if (impl_->Protocol == RouterProtocol::NatPmp) {
    // A lifetime of 0 removes the mapping of that internal port.
    NatPmpExchange exchange;
    natpmpresp_t answer{};
    return exchange.Opened() && exchange.Map(mapping.InternalPort, 0, 0, answer) == 0;
  }
  return false;
}

}  // namespace platform
