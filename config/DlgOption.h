// The options dialog ("IDD_OPTION"): edits MsnConfig; storing the file is the caller's business.
#pragma once

#include <cstdint>

#include "platform/Dialog.h"

// Shows the dialog owned by owner: 1 after OK, 2 after cancel, -1 when it cannot be shown.
int RunOptionDialog(std::uintptr_t owner);
bool OptionDialogProc(platform::DialogControls& dialog, platform::DialogMessage message, int controlId);
