// Host-name lookups off the main thread, so that a slow resolver never holds up the loop.
#pragma once

#include "platform/Resolver.h"

#include <functional>
#include <optional>
#include <string>

namespace platform {

// Looks host up on a thread of its own and runs done with the answer on the main thread. At
// unload the module waits for lookups still running (their code lives in it) and drops answers.
void StartLookup(const std::string& host, std::function<void(std::optional<IPv4Address>)> done);

}  // namespace platform
