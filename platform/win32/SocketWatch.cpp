/*
 * Routes one shared window message to the handler of the socket it concerns, by way of a linked
 * list with one entry per socket. WatchSocket adds or updates the entry and requests the events;
 * UnwatchSocket removes it, so a message still queued finds no handler.
 */
#include "platform/win32/SocketWatch.h"

#include "platform/win32/MessageWindow.h"

namespace platform::win32 {
namespace {

// A plain list of heap nodes, as for the timers: no static object to be destroyed at unload
// before the sockets' owners are.
struct Watch {
  SOCKET Socket;
  SocketHandler Handler;
  void* Context;
  Watch* Next;
};
Watch* watches = nullptr;

// Returns the link that points to the entry, or the final null link, so that removal works the
// same for the head as for later nodes.
Watch** Find(SOCKET socket) {
  Watch** link = &watches;
  while (*link && (*link)->Socket != socket) link = &(*link)->Next;
  return link;
}

void SocketNotified(WPARAM wParam, LPARAM lParam) {
  if (Watch* found = *Find(static_cast<SOCKET>(wParam)))
    found->Handler(found->Context, WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
}

const bool registered = (SetMessageHandler(SocketMessage, &SocketNotified), true);

}  // namespace

bool WatchSocket(SOCKET socket, long events, SocketHandler handler, void* context) {
  HWND window = MessageWindow();
  if (!window) {
    WSASetLastError(WSAENOBUFS);
    return false;
  }
  if (Watch* found = *Find(socket)) {
    found->Handler = handler;
    found->Context = context;
  } else {
    watches = new Watch{socket, handler, context, watches};
  }
  if (WSAAsyncSelect(socket, window, SocketMessage, events) == 0) return true;
  // Kept across UnwatchSocket, whose own WSAAsyncSelect call could replace it.
  int error = WSAGetLastError();
  UnwatchSocket(socket);
  WSASetLastError(error);
  return false;
}

void UnwatchSocket(SOCKET socket) {
  Watch** link = Find(socket);
  Watch* found = *link;
  if (!found) return;
  if (HWND window = ExistingMessageWindow()) WSAAsyncSelect(socket, window, 0, 0);
  *link = found->Next;
  delete found;
}

}  // namespace platform::win32
