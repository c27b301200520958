// The one place where the system's error numbers become the Windows Sockets codes of Socket.h.
#pragma once

namespace platform {

int SocketErrorFromErrno(int error);

}  // namespace platform
