// Windows Sockets for the module: started at the first use, cleaned up at unload, and the one place
// where the system's error numbers become the codes of Socket.h.
#pragma once

#include <winsock2.h>

#include "platform/Socket.h"

namespace platform::win32 {

// Any thread. True once WSAStartup has succeeded (it is tried again after a failure).
bool StartWinsock();

// The code reported for a system error seen in phase: Windows Sockets codes pass as they are; the
// resolver's answers all mean that the host was not found; 0 (no code given) becomes
// WSASYSCALLFAILURE, so that a failure never reads as success.
int SocketErrorCode(int systemError, SocketErrorPhase phase);

}  // namespace platform::win32
