#include "platform/Dialog.h"

namespace platform {

// There is no window system to show a dialog with: the host is told, as the system tells it when a
// dialog cannot be created.
int RunModalDialog(const char*, std::uintptr_t, const DialogProc&) { return -1; }

}  // namespace platform
