// A signed-in notification connection's receive path fed one stream, whole and cut into reads:
// what the targets of the receive path share.
#pragma once

#include <cstdint>
#include <string_view>

namespace fuzz {

// Properties: the receive buffer keeps its bound; short of the bound, cutting the stream into
// arbitrary reads (TArrivals of cuts) changes nothing (same log, same events, same model). At the
// bound the connection closes, so where it does depends on the reads.
void RequireReceivePath(std::string_view stream, std::uint8_t cuts);

}  // namespace fuzz
