// A modal message box with no owner window.
#pragma once

#include <string>

namespace platform {

enum : unsigned { MessageBoxOk = 0x0, MessageBoxIconWarning = 0x30 };

// caption and text in UTF-16; returns the button pressed (IDOK = 1).
int ShowMessageBox(const std::u16string& caption, const std::u16string& text, unsigned type);

}  // namespace platform
