#include "platform/MainThread.h"

#include "platform/win32/MessageWindow.h"

namespace platform {
namespace {

using Work = std::function<void()>;

void RunPosted(WPARAM, LPARAM lParam) {
  auto* work = reinterpret_cast<Work*>(lParam);
  (*work)();
  delete work;
}

const bool registered = (win32::SetMessageHandler(win32::RunPostedMessage, &RunPosted), true);

}  // namespace

void PostToMainThread(std::function<void()> work) {
  // The first post comes from the main thread (other threads are started later, by its code),
  // so that is where the window is made.
  HWND window = win32::ExistingMessageWindow();
  if (!window) window = win32::MessageWindow();
  if (!window) return;
  auto* boxed = new Work(std::move(work));
  if (!PostMessageW(window, win32::RunPostedMessage, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
}

}  // namespace platform
