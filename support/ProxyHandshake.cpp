/*
 * Builds the proxy requests and reads the replies as plain functions on bytes, with no I/O and no
 * state. A parser gets everything received since the start of its reply and returns the number of
 * bytes used, or that the reply is incomplete or malformed; its output argument is set only along
 * with a count. A refusal is reported as soon as the deciding byte is there. Failure codes add the
 * proxy's own code to a base that tells the stage.
 */
#include "support/ProxyHandshake.h"

#include <algorithm>

namespace {

constexpr std::size_t kMaxHttpHead = 8192;

// High byte first, as the protocols demand: 443 gives 01 BB.
std::string PortBytes(std::uint16_t port) {
  return {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

std::string AddressBytes(const platform::IPv4Address& address) {
  return std::string(reinterpret_cast<const char*>(address.data()), address.size());
}

std::uint8_t ByteAt(std::string_view bytes, std::size_t at) {
  // Without the cast a signed char would turn 0xFF into -1 in the failure sums.
  return static_cast<std::uint8_t>(bytes[at]);
}

// The status where "HTTP/1.1 200" has it: leading blanks skipped, digits up to the first other
// character, 0 when none.
int StatusOf(std::string_view head) {
  std::size_t start = head.find("HTTP/");
  if (start == std::string_view::npos) return 0;
  // Nine characters cover "HTTP/1.1 ". The min keeps substr from throwing when the head ends
  // sooner.
  std::string_view field = head.substr(std::min(head.size(), start + 9), 3);
  std::size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || field[at] == '\t')) ++at;
  int status = 0;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) status = status * 10 + (field[at] - '0');
  return status;
}

}  // namespace

std::string HttpConnectRequest(std::string_view target, std::uint16_t port) {
  std::string endpoint = std::string(target) + ":" + std::to_string(port);
  return "CONNECT " + endpoint + " HTTP/1.1\r\nHost: " + endpoint + "\r\nConnection: Keep-Alive\r\n\r\n";
}

std::string Socks4ConnectRequest(const platform::IPv4Address& address, std::uint16_t port) {
  return std::string("\x04\x01", 2) + PortBytes(port) + AddressBytes(address) + std::string(1, '\0');
}

// The length is given because the literal contains a zero byte, at which a plain conversion would
// stop.
std::string Socks5Greeting() { return std::string("\x05\x01\x00", 3); }

std::string Socks5EmptyLoginRequest() { return std::string("\x01\x00\x00", 3); }

std::optional<std::string> Socks5ConnectRequest(std::string_view host, std::uint16_t port) {
  // The name's length travels in a single byte.
  if (host.size() > 255) return std::nullopt;
  return std::string("\x05\x01\x00\x03", 4) + static_cast<char>(host.size()) + std::string(host) +
         PortBytes(port);
}

std::string Socks5ConnectRequest(const platform::IPv4Address& address, std::uint16_t port) {
  return std::string("\x05\x01\x00\x01", 4) + AddressBytes(address) + PortBytes(port);
}

long ParseHttpConnectReply(std::string_view bytes, std::size_t searched, int& failure) {
  // An end of line may straddle the previous arrival: look again at its last two bytes.
  std::size_t at = searched > 2 ? searched - 2 : 0;
  // The head ends at a line feed followed by an empty line, with or without CR. Bytes behind it
  // are not counted, since they already come from the target.
  for (; at < bytes.size(); ++at) {
    if (bytes[at] != '\n') continue;
    std::size_t end = 0;
    if (at + 1 < bytes.size() && bytes[at + 1] == '\n') end = at + 2;
    else if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') end = at + 3;
    if (end == 0) continue;
    if (end > kMaxHttpHead) return ProxyReplyMalformed;
    int status = StatusOf(bytes.substr(0, end));
    // A 407 becomes 1407, a head without a readable status 1000.
    failure = status == 200 ? 0 : 1000 + status;
    return static_cast<long>(end);
  }
  // Bounds what a proxy can make the caller buffer without ever ending the head.
  return bytes.size() >= kMaxHttpHead ? ProxyReplyMalformed : ProxyReplyIncomplete;
}

int HttpCutShortFailure(std::string_view bytes) {
  std::size_t start = bytes.find("HTTP/");
  // Only a finished status line counts: "HTTP/1.1 40" cut off there would otherwise report 1040.
  std::size_t end = start == std::string_view::npos ? start : bytes.find('\n', start);
  if (end == std::string_view::npos) return 1000;
  int status = StatusOf(bytes.substr(0, end + 1));
  // Even a 200 is a failure here, because its head never ended.
  return status == 200 ? 1000 : 1000 + status;
}

long ParseSocks4Reply(std::string_view bytes, int& failure) {
  if (bytes.empty()) return ProxyReplyIncomplete;
  if (ByteAt(bytes, 0) != 0) {
    failure = 4000;
    return 1;
  }
  if (bytes.size() < 2) return ProxyReplyIncomplete;
  // 90 means granted; a 91 fails as 4091 without waiting for the other six bytes.
  if (ByteAt(bytes, 1) != 90) {
    failure = 4000 + ByteAt(bytes, 1);
    return 2;
  }
  if (bytes.size() < 8) return ProxyReplyIncomplete;
  failure = 0;
  return 8;
}

long ParseSocks5MethodReply(std::string_view bytes, int& method) {
  if (bytes.size() < 2) return ProxyReplyIncomplete;
  method = ByteAt(bytes, 1);
  return 2;
}

long ParseSocks5LoginReply(std::string_view bytes, int& failure) {
  if (bytes.size() < 2) return ProxyReplyIncomplete;
  failure = ByteAt(bytes, 1) == 0 ? 0 : 5300 + ByteAt(bytes, 1);
  return 2;
}

long ParseSocks5ConnectReply(std::string_view bytes, int& failure) {
  if (bytes.size() < 2) return ProxyReplyIncomplete;
  if (ByteAt(bytes, 1) != 0) {
    failure = 5400 + ByteAt(bytes, 1);
    return 2;
  }
  if (bytes.size() < 4) return ProxyReplyIncomplete;
  std::size_t length;
  // The address type sets the length: 10 bytes for IPv4, 22 for IPv6, and 16 for a name of nine
  // characters. It must be exact, or the rest of the reply would reach the owner as data from the
  // target.
  switch (ByteAt(bytes, 3)) {
    case 1: length = 4 + 4 + 2; break;
    case 4: length = 4 + 16 + 2; break;
    case 3:
      if (bytes.size() < 5) return ProxyReplyIncomplete;
      length = 4 + 1 + ByteAt(bytes, 4) + 2;
      break;
    default: return ProxyReplyMalformed;
  }
  if (bytes.size() < length) return ProxyReplyIncomplete;
  failure = 0;
  return static_cast<long>(length);
}
