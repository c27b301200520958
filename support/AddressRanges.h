// Which IPv4 addresses the internet at large can reach.
#pragma once

#include "platform/Resolver.h"

// False for the ranges kept out of the public internet: this network (0/8), private networks
// (10/8, 172.16/12, 192.168/16), the carriers' shared space behind their NAT (100.64/10),
// loopback (127/8), link-local (169.254/16), protocol assignments (192.0.0/24), documentation
// (192.0.2/24, 198.51.100/24, 203.0.113/24), benchmarking (198.18/15), multicast and the
// reserved rest (224/3 up to 255.255.255.255). A port forwarded on a router whose external
// address lies in one of them is still behind another NAT.
bool IsGloballyReachable(const platform::IPv4Address& address);
