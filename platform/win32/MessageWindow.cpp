#include "platform/win32/MessageWindow.h"

#include <atomic>
#include <functional>

#include "platform/win32/Win32Module.h"

namespace platform::win32 {
namespace {

constexpr wchar_t ClassName[] = L"Msnp8PluginMessageWindow";
constexpr UINT HandlerCount = FirstUnusedMessage - RunPostedMessage;

// Plain data only: the window outlives every C++ object of the module that might still post or
// close a socket while the module is being unloaded.
MessageHandler handlers[HandlerCount];
std::atomic<HWND> window{nullptr};
bool closed = false;

LRESULT CALLBACK WindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= RunPostedMessage && message < FirstUnusedMessage) {
    if (MessageHandler handler = handlers[message - RunPostedMessage]) handler(wParam, lParam);
    return 0;
  }
  return DefWindowProcW(handle, message, wParam, lParam);
}

HWND Create() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &WindowProc;
  windowClass.hInstance = ThisModule();
  windowClass.lpszClassName = ClassName;
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  return CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
}

// At unload: work still queued for the window is taken back and dropped (its messages carry
// heap blocks), then the window and its class go, since their code is about to be unmapped.
struct CloseAtUnload {
  ~CloseAtUnload() {
    closed = true;
    HWND handle = window.exchange(nullptr);
    if (!handle) return;
    MSG message;
    while (PeekMessageW(&message, handle, RunPostedMessage, RunPostedMessage, PM_REMOVE))
      delete reinterpret_cast<std::function<void()>*>(message.lParam);
    DestroyWindow(handle);
    UnregisterClassW(ClassName, ThisModule());
  }
} closeAtUnload;

}  // namespace

void SetMessageHandler(WindowMessage message, MessageHandler handler) {
  handlers[message - RunPostedMessage] = handler;
}

HWND MessageWindow() {
  HWND handle = window.load();
  if (!handle && !closed) {
    handle = Create();
    window.store(handle);
  }
  return handle;
}

HWND ExistingMessageWindow() { return window.load(); }

}  // namespace platform::win32
