// The proxy dialog ("IDD_PROXYDLG"): stores the proxy settings into MsnConfig at its own OK.
#pragma once

#include <cstdint>

#include "platform/Dialog.h"

// Shows the dialog owned by owner: 1 after OK, 2 after cancel, -1 when it cannot be shown.
int RunProxyDialog(std::uintptr_t owner);
bool ProxyDialogProc(platform::DialogControls& dialog, platform::DialogMessage message, int controlId);
