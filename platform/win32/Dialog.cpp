/*
 * Runs a modal dialog from a resource template and hands its initialisation and commands to a
 * caller's callback, which works the controls by id through a small wrapper around the window. A
 * record on the stack of RunModalDialog ties these together: its address travels as the creation
 * parameter, is stored in the dialog at WM_INITDIALOG and is read back for later messages.
 */
#include "platform/Dialog.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "platform/win32/Win32Module.h"

namespace platform {
namespace {

class Win32DialogControls : public DialogControls {
 public:
  explicit Win32DialogControls(HWND dialog) : dialog_(dialog) {}

  // Text past 255 characters is cut, since the buffer also holds the terminating zero.
  std::string Text(int id) override {
    char buffer[256] = "";
    LRESULT length = SendDlgItemMessageA(dialog_, id, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0);
  }
  void SetText(int id, const std::string& text) override {
    SendDlgItemMessageA(dialog_, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  bool Checked(int id) override { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }
  void SetChecked(int id, bool checked) override {
    CheckDlgButton(dialog_, id, checked ? BST_CHECKED : BST_UNCHECKED);
  }
  void Disable(int id) override { EnableWindow(GetDlgItem(dialog_, id), FALSE); }
  void SetUpDownRange(int id, int lower, int upper) override {
    // The message wants the upper limit in the low word and the lower limit in the high word.
    SendDlgItemMessageA(dialog_, id, UDM_SETRANGE, 0, MAKELPARAM(upper, lower));
  }
  void SetUpDownPosition(int id, int position) override {
    SendDlgItemMessageA(dialog_, id, UDM_SETPOS, 0, MAKELPARAM(position & 0xFFFF, 0));
  }
  int UpDownPosition(int id) override {
    // The position is the low word, and the cast to short restores its sign: -5 is sent as 0xFFFB
    // and read back as -5.
    return static_cast<short>(LOWORD(SendDlgItemMessageA(dialog_, id, UDM_GETPOS, 0, 0)));
  }
  void InsertComboItem(int id, int position, const std::string& text) override {
    SendDlgItemMessageA(dialog_, id, CB_INSERTSTRING, position, reinterpret_cast<LPARAM>(text.c_str()));
  }
  void SelectComboItem(int id, int index) override { SendDlgItemMessageA(dialog_, id, CB_SETCURSEL, index, 0); }
  int ComboSelection(int id) override {
    return static_cast<int>(SendDlgItemMessageA(dialog_, id, CB_GETCURSEL, 0, 0));
  }
  std::uintptr_t Window() override { return reinterpret_cast<std::uintptr_t>(dialog_); }
  void End(int value) override { EndDialog(dialog_, value); }

 private:
  HWND dialog_;
};

struct Running {
  const DialogProc* Proc;
  std::unique_ptr<Win32DialogControls> Controls;
};

INT_PTR CALLBACK DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Nothing may unwind through the system's dialog code.
  try {
    if (message == WM_INITDIALOG) {
      auto* running = reinterpret_cast<Running*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      running->Controls = std::make_unique<Win32DialogControls>(dialog);
      return (*running->Proc)(*running->Controls, DialogMessage::InitDialog, 0);
    }
    auto* running = reinterpret_cast<Running*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages sent before WM_INITDIALOG, such as WM_SETFONT, find no stored pointer yet and fall
    // through to FALSE.
    if (running && message == WM_COMMAND)
      return (*running->Proc)(*running->Controls, DialogMessage::Command, LOWORD(wParam));
  } catch (...) {
  }
  return FALSE;
}

}  // namespace

int RunModalDialog(const char* templateName, std::uintptr_t owner, const DialogProc& proc) {
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  // The up-down class must be registered before the dialog is created, or a template using it
  // fails to open.
  InitCommonControlsEx(&classes);
  Running running{&proc, nullptr};
  std::wstring name(templateName, templateName + std::char_traits<char>::length(templateName));
  // Returns only after the dialog has ended, so the local record outlives its use by
  // DialogWindowProc.
  INT_PTR result = DialogBoxParamW(win32::ThisModule(), name.c_str(), reinterpret_cast<HWND>(owner),
                                   &DialogWindowProc, reinterpret_cast<LPARAM>(&running));
  return static_cast<int>(result);
}

}  // namespace platform
