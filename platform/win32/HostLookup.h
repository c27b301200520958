// Host-name lookups that do not hold up the main thread (net::StartHostLookup here is
// WSAAsyncGetHostByName, answered through the plug-in's window).
#pragma once

namespace platform::win32 {

// At unload: cancels what is still under way and frees its buffers; no answer is delivered.
void DropPendingLookups();

}  // namespace platform::win32
