// What the POSIX socket calls of SocketSystem.h share between their files.
#pragma once

#include "platform/common/SocketSystem.h"

namespace platform::net {

// The descriptor behind a socket handle.
inline int Fd(SocketHandle handle) { return static_cast<int>(handle); }
// Closes fd and answers the code of the failure that errno holds (errno as it was before the close).
int CloseAfterFailure(int fd);
// Watches fd, whose non-blocking connect is under way, and tells readiness on the loop once the
// connect has finished or failed. CloseSocket drops the watch.
void WatchConnect(int fd, SocketReadiness& readiness);

}  // namespace platform::net
