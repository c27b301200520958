// The socket notifications of WSAAsyncSelect, which all arrive as one message of the plug-in's
// window, routed to the object that owns each socket. Main thread only.
#pragma once

#include <winsock2.h>

namespace platform::win32 {

// Called with the context given to WatchSocket, the FD_ event and its error (0 for none).
using SocketHandler = void (*)(void* context, int event, int error);

// Asks for events of socket (FD_ flags) through the window and sends them to handler, in place of
// any earlier handler of the socket. False (with WSAGetLastError) when the system refuses.
bool WatchSocket(SOCKET socket, long events, SocketHandler handler, void* context);
// Stops the events of socket; notifications already queued for it are dropped when they arrive.
void UnwatchSocket(SOCKET socket);

}  // namespace platform::win32
