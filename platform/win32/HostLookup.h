// Host-name lookups that do not hold up the main thread: WSAAsyncGetHostByName, answered through
// the plug-in's window.
#pragma once

#include "platform/Resolver.h"

#include <functional>
#include <optional>
#include <string>

namespace platform::win32 {

// Main thread. Looks host up and runs done on the main thread with the first IPv4 address, or
// with the Windows Sockets code of the failure. done must itself check that its object still
// wants the answer: a lookup cannot be called back once started.
using LookupDone = std::function<void(std::optional<IPv4Address> address, int error)>;
void StartHostLookup(const std::string& host, LookupDone done);

// At unload: cancels what is still under way and frees its buffers; no answer is delivered.
void DropPendingLookups();

}  // namespace platform::win32
