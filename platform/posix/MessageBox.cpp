/*
 * Shows a message box through kivsys, converting both strings to UTF-8 temporaries that outlive
 * the call.
 */
#include "platform/MessageBox.h"

#include "kivsys.h"
#include "platform/CodePage.h"

namespace platform {

int ShowMessageBox(const std::u16string& caption, const std::u16string& text, unsigned type) {
  return kivsys_message_box(Utf16ToUtf8(caption).c_str(), Utf16ToUtf8(text).c_str(), type);
}

}  // namespace platform
