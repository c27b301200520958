// The requests and replies of the proxy handshakes (HTTP CONNECT, SOCKS4, SOCKS5), as plain
// functions. A reply parser looks at the bytes received so far and answers how many of them the
// reply took (> 0), ProxyReplyIncomplete when the reply goes on in bytes still to come, or
// ProxyReplyMalformed; it keeps no state, so the caller keeps the bytes between arrivals.
#pragma once

#include "platform/Resolver.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr long ProxyReplyMalformed = -1;
constexpr long ProxyReplyIncomplete = -2;

// "CONNECT target:port HTTP/1.1", Host and Connection lines, the empty line.
std::string HttpConnectRequest(std::string_view target, std::uint16_t port);
// 04 01, port, address, an empty user id.
std::string Socks4ConnectRequest(const platform::IPv4Address& address, std::uint16_t port);
// Version 5 offering only "no authentication".
std::string Socks5Greeting();
// RFC 1929 with an empty user name and password.
std::string Socks5EmptyLoginRequest();
// By name, for the proxy to resolve; none when the name is longer than 255 bytes.
std::optional<std::string> Socks5ConnectRequest(std::string_view host, std::uint16_t port);
std::string Socks5ConnectRequest(const platform::IPv4Address& address, std::uint16_t port);

// The reply head up to and including its empty line. failure: 0 for status 200, else 1000 plus
// the status read at offsets 9 to 11 of the first "HTTP/" (1000 when there is none). searched: how
// many of these bytes an earlier call has already looked at (0 the first time). A head longer than
// 8 KiB is malformed.
long ParseHttpConnectReply(std::string_view bytes, std::size_t searched, int& failure);
// The failure of an HTTP reply cut short before its empty line (the proxy hung up, or the head
// grew too long): 1000 plus the status of its status line when that line has arrived whole and
// names a status other than 200, else 1000.
int HttpCutShortFailure(std::string_view bytes);
// failure: 0 granted (90), 4000 when the first byte is not 0, else 4000 plus the reply code. A
// refusal is told from its first two bytes; a grant takes all eight.
long ParseSocks4Reply(std::string_view bytes, int& failure);
// method: the method the proxy chose.
long ParseSocks5MethodReply(std::string_view bytes, int& method);
// failure: 0, or 5300 plus the status.
long ParseSocks5LoginReply(std::string_view bytes, int& failure);
// failure: 0, or 5400 plus the reply code (told from the first two bytes); a success takes the
// whole reply with its bound address, whose unknown type is malformed.
long ParseSocks5ConnectReply(std::string_view bytes, int& failure);
