// The proxy handshake as a whole: a TProxyClientSocket dials its proxy (HTTP CONNECT, SOCKS4 or
// SOCKS5) and meets the proxy's bytes from the input, cut into arrivals, and perhaps its hang-up.
// The socket collects each reply across arrivals, steps from request to request and hands what
// follows the last reply to its owner.
// Input: a mode byte (bits 0-1: the proxy type, 0 counting as SOCKS5; bit 2: the target is a host
// name, else an address; bit 3: the proxy's replies are well-formed ones that the target makes,
// the input giving only what follows them; bit 4: with those, SOCKS5 asks for the login; bit 5:
// the proxy hangs up at the end; bit 6: the proxy is named by a host name, which is looked up); a
// byte of platform faults (FuzzPlatform.h: the connect refused, lookups failing, writes that
// block); a byte that cuts the stream into arrivals; the target's text as a block; the stream.
// Properties: the socket writes the requests of its handshake and nothing else, in order, the
// target's text changing nothing but its own field; the owner hears of the connection at most
// once, and of reads and of the end only after it, and never reads a byte of the handshake;
// behind well-formed replies it reads exactly the bytes that follow them; a proxy that hangs up
// never leaves the handshake without an event; every socket is closed once the owner is gone.
// libFuzzer flags: -max_len=20000
#include <algorithm>
#include <optional>
#include <string>

#include "platform/Resolver.h"
#include "support/ProxyClientSocket.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/FuzzPlatform.h"

namespace {

constexpr std::uint16_t kPort = 1863;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

std::string PortBytes() { return Bytes({kPort >> 8, kPort & 0xFF}); }

std::string AddressBytes(const platform::IPv4Address& address) {
  return std::string(reinterpret_cast<const char*>(address.data()), address.size());
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && c != 0x7F;
  });
}

// The requests the handshake may write, as the protocols define them.
struct TRequests {
  std::string First;                 // HTTP CONNECT, SOCKS4 request or SOCKS5 greeting
  std::optional<std::string> Login;  // SOCKS5 only
  std::optional<std::string> Connect;  // SOCKS5 only; none when the target cannot be named
};

TRequests ExpectedRequests(std::uint8_t type, const std::string& host, const std::string& address) {
  // SOCKS4 looks a host name up itself (the stand-in resolver answers).
  std::optional<platform::IPv4Address> parsed = host.empty() ? platform::ParseIPv4(address) : platform::ResolveIPv4(host);
  if (type == TProxyClientSocket::ProxyHttp) {
    std::string target = (host.empty() ? address : host) + ":" + std::to_string(kPort);
    return {"CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nConnection: Keep-Alive\r\n\r\n", {}, {}};
  }
  if (type == TProxyClientSocket::ProxySocks4)
    return {parsed ? Bytes({4, 1}) + PortBytes() + AddressBytes(*parsed) + Bytes({0}) : "", {}, {}};
  TRequests requests{Bytes({5, 1, 0}), Bytes({1, 0, 0}), {}};
  if (!host.empty() && host.size() <= 255)
    requests.Connect = Bytes({5, 1, 0, 3, static_cast<int>(host.size())}) + host + PortBytes();
  else if (host.empty() && parsed)
    requests.Connect = Bytes({5, 1, 0, 1}) + AddressBytes(*parsed) + PortBytes();
  return requests;
}

std::string WellFormedReplies(std::uint8_t type, bool login) {
  if (type == TProxyClientSocket::ProxyHttp) return "HTTP/1.1 200 Connection established\r\n\r\n";
  if (type == TProxyClientSocket::ProxySocks4) return Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0});
  return (login ? Bytes({5, 2, 1, 0}) : Bytes({5, 0})) + Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
}

void RequireRequests(std::uint8_t type, const TRequests& expected, const std::string& host,
                     const std::string& address, const std::string& written) {
  if (type == TProxyClientSocket::ProxyHttp) {
    const std::string& target = host.empty() ? address : host;
    if (target.empty()) return;  // "CONNECT :1863" or nothing: either names no target
    // A connection that ends while writes block may cut it short.
    Require(written.empty() || (IsToken(target) && expected.First.starts_with(written)),
            "the HTTP request is the CONNECT of the target, which cannot add to it");
    return;
  }
  if (type == TProxyClientSocket::ProxySocks4) {
    Require(written == expected.First, "the SOCKS4 request names the target's address");
    return;
  }
  std::string connect = expected.Connect.value_or("");
  const std::string& greeting = expected.First;
  const std::string& login = *expected.Login;
  Require(written == greeting || written == greeting + connect || written == greeting + login ||
              written == greeting + login + connect,
          "SOCKS5 writes the greeting, perhaps the login, then the connect request");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::uint8_t mode = input.Byte();
  std::uint8_t faults = input.Byte();
  std::uint8_t cuts = input.Byte();
  std::string target(input.Block());
  std::string_view tail = input.Rest();

  std::uint8_t type = (mode & 3) == 0 ? TProxyClientSocket::ProxySocks5 : mode & 3;
  bool wellFormed = mode & 8;
  bool hangup = mode & 32;
  std::string host, address;
  if (mode & 4) host = target;
  else address = target;
  std::string stream = (wellFormed ? WellFormedReplies(type, mode & 16) : std::string()) + std::string(tail);

  fuzz::TPlatformRun run;
  fuzz::InjectFaults(faults);
  TRequests expected = ExpectedRequests(type, host, address);
  std::string events, owner;
  {
    TProxyClientSocket socket;
    socket.ProxyType = type;
    socket.ProxyHost = (mode & 64) ? "proxy.example.net" : "127.0.0.1";
    socket.ProxyPort = 1080;
    socket.Host = host;
    socket.Address = address;
    socket.Port = kPort;
    socket.OnConnect = [&](platform::SocketConnection&) {
      Require(events.find('c') == std::string::npos, "the connection is told once");
      events += 'c';
    };
    socket.OnRead = [&](platform::SocketConnection& connection) {
      Require(events.find('c') != std::string::npos, "reads come after the connection");
      owner += connection.ReceiveText();
    };
    socket.OnDisconnect = [&](platform::SocketConnection&) {
      Require(events.find('c') != std::string::npos && events.find('d') == std::string::npos,
              "the end comes once, after the connection");
      events += 'd';
    };
    socket.OnError = [&](platform::SocketConnection&, platform::SocketErrorPhase, int&) { events += 'e'; };
    socket.Open();
    fuzz::Settle();

    fuzz::TArrivals arrivals(stream, cuts);
    std::string written;
    for (std::string_view arrival; arrivals.Next(arrival) && !fuzz::Dialled().empty();) {
      fuzz::Deliver(0, arrival);
      written += fuzz::Take(0);
    }
    if (hangup && !fuzz::Dialled().empty()) fuzz::Hangup(0);
    if (!fuzz::Dialled().empty()) written += fuzz::Take(0);

    bool reached = !fuzz::Dialled().empty();  // not refused, its name found
    if (reached) RequireRequests(type, expected, host, address, written);
    Require(owner.size() <= stream.size() && stream.compare(stream.size() - owner.size(), owner.size(), owner) == 0,
            "the owner reads what follows the handshake, nothing of it");
    bool connected = events.find('c') != std::string::npos;
    if (hangup)
      Require(events.find(connected ? 'd' : 'e') != std::string::npos,
              "a proxy that hangs up ends the handshake with an event");
    bool nameable = type == TProxyClientSocket::ProxySocks5
                        ? expected.Connect.has_value()
                        : !expected.First.empty() && IsToken(host.empty() ? address : host);
    if (wellFormed && nameable && reached)
      Require(connected && owner == tail, "behind well-formed replies the owner reads the rest");
  }
  return 0;
}
