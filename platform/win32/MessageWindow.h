// The plug-in's message-only window on the main thread: it receives the socket notifications and
// the work posted to the main thread, so that both arrive through the host's message loop.
#pragma once

#include <windows.h>

namespace platform::win32 {

enum WindowMessage : UINT {
  RunPostedMessage = WM_APP + 0x100,
  SocketMessage,
  LookupMessage,
  FirstUnusedMessage
};

using MessageHandler = void (*)(WPARAM wParam, LPARAM lParam);

// Routes one of the messages above to handler. Main thread only.
void SetMessageHandler(WindowMessage message, MessageHandler handler);
// The window, created on the first call, which must come from the main thread. nullptr when the
// system refuses or after unload.
HWND MessageWindow();
// The window if it exists; from any thread.
HWND ExistingMessageWindow();

}  // namespace platform::win32
