// The router through the system's NAT traversal interfaces (hnetcfg's UPnPNAT object, which finds
// the IGD and speaks to it), and, where no IGD answers, NAT-PMP requests of our own to the default
// gateway: the system has no NAT-PMP client. The static mappings of UPnPNAT carry no lease, so a
// mapping that is never removed stays until the router forgets it.
#include "platform/PortMapping.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <oleauto.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/Resolver.h"
#include "platform/win32/Winsock.h"

namespace platform {

// The interfaces of natupnp.h, which the toolchain does not have, as their documentation gives
// them: identifiers and methods in the order of their vtables. Not in an unnamed namespace: there
// the compiler may take it that nothing implements them and drop the calls.
namespace natupnp {

const CLSID CLSID_UPnPNAT = {0xAE1E00AA, 0x3FD5, 0x403C, {0x8A, 0x27, 0x2B, 0xBD, 0xC3, 0x0C, 0xD0, 0xE1}};
const IID IID_IUPnPNAT = {0xB171C812, 0xCC76, 0x485A, {0x94, 0xD8, 0xB6, 0xB3, 0xA2, 0x79, 0x4E, 0x99}};

struct IStaticPortMapping : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_ExternalIPAddress(BSTR* address) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExternalPort(long* port) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InternalPort(long* port) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Protocol(BSTR* protocol) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InternalClient(BSTR* client) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) = 0;
  virtual HRESULT STDMETHODCALLTYPE EditInternalClient(BSTR client) = 0;
  virtual HRESULT STDMETHODCALLTYPE Enable(VARIANT_BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE EditDescription(BSTR description) = 0;
  virtual HRESULT STDMETHODCALLTYPE EditInternalPort(long port) = 0;
};

struct IStaticPortMappingCollection : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** enumerator) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(long externalPort, BSTR protocol, IStaticPortMapping** mapping) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Count(long* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Remove(long externalPort, BSTR protocol) = 0;
  virtual HRESULT STDMETHODCALLTYPE Add(long externalPort, BSTR protocol, long internalPort, BSTR internalClient,
                                        VARIANT_BOOL enabled, BSTR description, IStaticPortMapping** mapping) = 0;
};

struct IUPnPNAT : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_StaticPortMappingCollection(IStaticPortMappingCollection** collection) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DynamicPortMappingCollection(IUnknown** collection) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NATEventManager(IUnknown** manager) = 0;
};

}  // namespace natupnp

namespace {

using natupnp::IStaticPortMapping, natupnp::IStaticPortMappingCollection, natupnp::IUPnPNAT;

// Owns one reference of a COM object.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  Interface* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  Interface** Out() {
    Reset();
    return &object_;
  }
  void Reset() {
    if (object_) object_->Release();
    object_ = nullptr;
  }

 private:
  Interface* object_ = nullptr;
};

// A BSTR from 8-bit text, freed with it.
class Bstr {
 public:
  explicit Bstr(const std::string& text) {
    std::u16string wide = Utf8ToUtf16(text);
    value_ = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), static_cast<UINT>(wide.size()));
  }
  Bstr() = default;
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return value_; }
  BSTR* Out() { return &value_; }
  std::string Text() const {
    return value_ ? Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(value_), SysStringLen(value_))) : "";
  }

 private:
  BSTR value_ = nullptr;
};

std::string Hresult(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// NAT-PMP (RFC 6886) over UDP to the default gateway's port 5351.
constexpr std::uint16_t NatPmpPort = 5351;
// An answer is waited for 250 ms, then 500 ms more after the request is sent again.
constexpr int NatPmpFirstWaitMs = 250;
constexpr int NatPmpTries = 2;
constexpr int NatPmpAnswerMs = 750;
constexpr std::uint8_t NatPmpAddressRequest = 0, NatPmpMapTcp = 2, NatPmpAnswerFlag = 128;

void PutBigEndian(unsigned char* at, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<unsigned char>(value);
}

std::uint32_t BigEndian(const unsigned char* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
  return value;
}

std::string NatPmpResult(std::uint32_t code) {
  switch (code) {
    case 1: return "unsupported version";
    case 2: return "not authorized or refused";
    case 3: return "network failure";
    case 4: return "out of resources";
    case 5: return "unsupported opcode";
  }
  return "result code " + std::to_string(code);
}

// A UDP socket connected to the default gateway's NAT-PMP port; its local address is also this
// computer's address towards the router.
class GatewaySocket {
 public:
  GatewaySocket() {
    MIB_IPFORWARDROW route{};
    if (!win32::StartWinsock() || GetBestRoute(0, 0, &route) != NO_ERROR || route.dwForwardNextHop == 0) return;
    Gateway_.sin_family = AF_INET;
    Gateway_.sin_port = htons(NatPmpPort);
    Gateway_.sin_addr.s_addr = route.dwForwardNextHop;
    Socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (Socket_ != INVALID_SOCKET &&
        connect(Socket_, reinterpret_cast<const sockaddr*>(&Gateway_), sizeof Gateway_) != 0) {
      closesocket(Socket_);
      Socket_ = INVALID_SOCKET;
    }
  }
  ~GatewaySocket() {
    if (Socket_ != INVALID_SOCKET) closesocket(Socket_);
  }
  GatewaySocket(const GatewaySocket&) = delete;
  GatewaySocket& operator=(const GatewaySocket&) = delete;

  bool Open() const { return Socket_ != INVALID_SOCKET; }
  std::string Gateway() const { return Dotted(Gateway_.sin_addr); }
  std::string LocalAddress() const {
    sockaddr_in local{};
    int size = sizeof local;
    if (!Open() || getsockname(Socket_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return "";
    return Dotted(local.sin_addr);
  }

  // Sends the request and waits for an answer to it of at least size bytes, resending once;
  // "" with the answer in answer, else why there is none.
  std::string Exchange(const unsigned char* request, int requestSize, unsigned char* answer, int size) {
    int wait = NatPmpFirstWaitMs;
    for (int attempt = 0; attempt < NatPmpTries; ++attempt, wait *= 2) {
      if (send(Socket_, reinterpret_cast<const char*>(request), requestSize, 0) != requestSize)
        return "cannot send to " + Gateway();
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
      for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(Socket_, &readable);
        timeval timeout{static_cast<long>(left.count() / 1000), static_cast<long>(left.count() % 1000 * 1000)};
        if (select(0, &readable, nullptr, nullptr, &timeout) <= 0) break;
        char buffer[64];
        int got = recv(Socket_, buffer, sizeof buffer, 0);
        // A port that nothing listens on answers with ICMP, which shows here as a reset.
        if (got < 0) return WSAGetLastError() == WSAECONNRESET ? "no NAT-PMP at " + Gateway() : "no answer";
        // Only an answer to this request counts: version 0, the request's opcode + 128.
        if (got >= size && buffer[0] == 0 && static_cast<unsigned char>(buffer[1]) == (request[1] | NatPmpAnswerFlag)) {
          std::memcpy(answer, buffer, static_cast<std::size_t>(size));
          return "";
        }
      }
    }
    return "no answer from " + Gateway() + " within " + std::to_string(NatPmpAnswerMs) + " ms";
  }

 private:
  static std::string Dotted(in_addr address) {
    IPv4Address bytes;
    std::memcpy(bytes.data(), &address, 4);
    return FormatIPv4(bytes);
  }

  sockaddr_in Gateway_{};
  SOCKET Socket_ = INVALID_SOCKET;
};

// The router's external address; "" with why in why when there is none.
std::string NatPmpPublicAddress(std::string& why) {
  GatewaySocket gateway;
  if (!gateway.Open()) {
    why = "no default gateway";
    return "";
  }
  const unsigned char request[2] = {0, NatPmpAddressRequest};
  unsigned char answer[12];
  why = gateway.Exchange(request, sizeof request, answer, sizeof answer);
  if (!why.empty()) return "";
  if (std::uint32_t result = BigEndian(answer + 2, 2)) {
    why = NatPmpResult(result);
    return "";
  }
  IPv4Address address;
  std::memcpy(address.data(), answer + 8, 4);
  return FormatIPv4(address);
}

// A TCP mapping (lifetime 0: its removal); the external port given, or 0 with why.
std::uint16_t NatPmpMap(std::uint16_t internalPort, std::uint16_t externalPort, std::uint32_t lifetime,
                        std::string& why) {
  GatewaySocket gateway;
  if (!gateway.Open()) {
    why = "no default gateway";
    return 0;
  }
  unsigned char request[12] = {0, NatPmpMapTcp};
  PutBigEndian(request + 4, internalPort, 2);
  PutBigEndian(request + 6, externalPort, 2);
  PutBigEndian(request + 8, lifetime, 4);
  unsigned char answer[16];
  why = gateway.Exchange(request, sizeof request, answer, sizeof answer);
  if (!why.empty()) return 0;
  if (std::uint32_t result = BigEndian(answer + 2, 2)) {
    why = NatPmpResult(result);
    return 0;
  }
  return static_cast<std::uint16_t>(BigEndian(answer + 10, 2));
}

}  // namespace

class RouterPortMapper::Impl {
 public:
  Impl() : ComStarted_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~Impl() {
    Collection.Reset();
    Nat.Reset();
    if (ComStarted_) CoUninitialize();
  }

  // Looks once: UPnP IGD first, NAT-PMP where no IGD answers. NAT-PMP is asked in either case:
  // the IGD's mappings do not always tell the external address, a NAT-PMP answer does.
  void Look() {
    if (Looked) return;
    Looked = true;
    std::string why;
    PublicAddressByNatPmp = !NatPmpPublicAddress(why).empty();
    std::string natPmp = PublicAddressByNatPmp ? "NAT-PMP at " + GatewaySocket().Gateway() : "NAT-PMP: " + why;
    HRESULT result = ComStarted_ ? CoCreateInstance(natupnp::CLSID_UPnPNAT, nullptr, CLSCTX_INPROC_SERVER, natupnp::IID_IUPnPNAT,
                                                    reinterpret_cast<void**>(Nat.Out()))
                                 : E_FAIL;
    if (SUCCEEDED(result)) result = Nat->get_StaticPortMappingCollection(Collection.Out());
    if (SUCCEEDED(result) && Collection) {
      Protocol = RouterProtocol::Upnp;
      Found = "UPnP IGD through the system's UPnPNAT";
      return;
    }
    std::string upnp = "UPnP IGD: " + (FAILED(result) ? "UPnPNAT " + Hresult(result) : std::string("none answered"));
    if (PublicAddressByNatPmp) {
      Protocol = RouterProtocol::NatPmp;
      Found = natPmp + " (" + upnp + ")";
    } else {
      Found = upnp + "; " + natPmp;
    }
  }

  bool Looked = false;
  bool PublicAddressByNatPmp = false;
  RouterProtocol Protocol = RouterProtocol::None;
  std::string Found;
  ComPtr<IUPnPNAT> Nat;
  ComPtr<IStaticPortMappingCollection> Collection;

 private:
  bool ComStarted_;
};

RouterPortMapper::RouterPortMapper() : impl_(std::make_unique<Impl>()) {}

RouterPortMapper::~RouterPortMapper() = default;

RouterInfo RouterPortMapper::FindRouter() {
  impl_->Look();
  RouterInfo info{impl_->Protocol, "", impl_->Found};
  if (impl_->PublicAddressByNatPmp) {
    std::string why;
    info.ExternalAddress = NatPmpPublicAddress(why);
    if (!why.empty()) info.Note += "; public address: " + why;
  }
  return info;
}

RouterMapping RouterPortMapper::Map(std::uint16_t internalPort, std::uint16_t externalPort,
                                    const std::string& description, std::uint32_t leaseSeconds) {
  impl_->Look();
  RouterMapping mapping;
  mapping.InternalPort = internalPort;
  if (impl_->Protocol == RouterProtocol::Upnp) {
    std::string client = GatewaySocket().LocalAddress();
    Bstr protocol("TCP"), internalClient(client), text(description);
    ComPtr<IStaticPortMapping> made;
    HRESULT result = impl_->Collection->Add(externalPort, protocol, internalPort, internalClient, VARIANT_TRUE, text,
                                            made.Out());
    mapping.Mapped = SUCCEEDED(result) && made;
    if (mapping.Mapped) {
      mapping.ExternalPort = externalPort;
      Bstr address;
      if (SUCCEEDED(made->get_ExternalIPAddress(address.Out()))) mapping.ExternalAddress = address.Text();
    } else {
      mapping.Note = "UPnP AddPortMapping " + std::to_string(externalPort) + " -> " + client + ":" +
                     std::to_string(internalPort) + ": " + Hresult(result);
    }
  } else if (impl_->Protocol == RouterProtocol::NatPmp) {
    std::string why;
    mapping.ExternalPort = NatPmpMap(internalPort, externalPort, leaseSeconds, why);
    mapping.Mapped = mapping.ExternalPort != 0;
    if (!mapping.Mapped) mapping.Note = "NAT-PMP mapping of port " + std::to_string(internalPort) + ": " + why;
  } else {
    mapping.Note = impl_->Found;
  }
  return mapping;
}

bool RouterPortMapper::Unmap(const RouterMapping& mapping) {
  if (!mapping.Mapped) return false;
  if (impl_->Protocol == RouterProtocol::Upnp) {
    Bstr protocol("TCP");
    return SUCCEEDED(impl_->Collection->Remove(mapping.ExternalPort, protocol));
  }
  if (impl_->Protocol == RouterProtocol::NatPmp) {
    std::string why;
    NatPmpMap(mapping.InternalPort, 0, 0, why);
    return why.empty();
  }
  return false;
}

}  // namespace platform
