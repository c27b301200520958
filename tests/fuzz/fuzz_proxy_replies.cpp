// The proxy reply parsers over arbitrary bytes: the first byte picks the parser, the rest is the
// reply, fed whole and in two arrivals. Each answer must be in range and agree between the two.
#include "support/ProxyHandshake.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

long Parse(std::uint8_t which, std::string_view bytes, std::size_t searched, int& result) {
  switch (which % 5) {
    case 0: return ParseHttpConnectReply(bytes, searched, result);
    case 1: return ParseSocks4Reply(bytes, result);
    case 2: return ParseSocks5MethodReply(bytes, result);
    case 3: return ParseSocks5LoginReply(bytes, result);
    default: return ParseSocks5ConnectReply(bytes, result);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint8_t which = data[0];
  std::size_t split = data[1] % (size - 1);
  std::string_view reply(reinterpret_cast<const char*>(data + 2), size - 2);
  int whole = -12345;
  long used = Parse(which, reply, 0, whole);
  if (used != ProxyReplyIncomplete && used != ProxyReplyMalformed &&
      (used <= 0 || static_cast<std::size_t>(used) > reply.size()))
    std::abort();
  // Fed in two arrivals, the parser reaches the same verdict.
  int first = -12345;
  long early = Parse(which, reply.substr(0, split), 0, first);
  if (early == ProxyReplyIncomplete) {
    int second = -12345;
    long late = Parse(which, reply, split, second);
    if (late != used || (used > 0 && second != whole)) std::abort();
  }
  return 0;
}
