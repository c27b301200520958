// Modal dialogs from the module's dialog templates. The dialog procedure is written against
// DialogControls, so the rules of what a dialog shows and stores are the same code on every build
// and can be tested without a window system. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The controls of one open dialog, by control id. Texts are in the system code page.
class DialogControls {
 public:
  virtual ~DialogControls() = default;

  // At most 255 bytes of the control's text (WM_GETTEXT into 256 bytes).
  virtual std::string Text(int id) = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  virtual bool Checked(int id) = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual void Disable(int id) = 0;
  virtual void SetUpDownRange(int id, int lower, int upper) = 0;
  // The position travels as its low 16 bits (UDM_SETPOS / UDM_GETPOS).
  virtual void SetUpDownPosition(int id, int position) = 0;
  virtual int UpDownPosition(int id) = 0;
  virtual void InsertComboItem(int id, int position, const std::string& text) = 0;
  // index -1 selects nothing.
  virtual void SelectComboItem(int id, int index) = 0;
  // The selected entry's position, -1 when none is selected.
  virtual int ComboSelection(int id) = 0;
  // The dialog's own window, as the owner of a dialog opened from it.
  virtual std::uintptr_t Window() = 0;
  // Ends the modal dialog; RunModalDialog answers value.
  virtual void End(int value) = 0;
};

enum class DialogMessage { InitDialog, Command };

// Answers true (TRUE) for a message it handled. For Command, controlId is the low word of wParam.
using DialogProc = std::function<bool(DialogControls& dialog, DialogMessage message, int controlId)>;

// Shows the named template of this module modally, owned by the window owner (0: none), and
// answers the value the procedure ended it with; -1 when the dialog cannot be shown.
int RunModalDialog(const char* templateName, std::uintptr_t owner, const DialogProc& proc);

}  // namespace platform
