/*
 * Runs the options dialog: the opening message fills the controls, OK stores them and ends with 1,
 * and Cancel or Escape ends with 2 without storing.
 */
#include "config/DlgOption.h"

#include "config/DialogRules.h"
#include "config/ProxyDlg.h"

bool OptionDialogProc(platform::DialogControls& dialog, platform::DialogMessage message, int controlId) {
  if (message == platform::DialogMessage::InitDialog) {
    LoadOptionControls(dialog);
    return true;
  }
  int endValue;
  switch (controlId) {
    case IDC_OPTION_OK: endValue = 1; break;
    case IDC_OPTION_CANCEL:
    case IDC_ESCAPE: endValue = 2; break;
    case IDC_PROXY_SETTINGS:
      // The proxy dialog stores at its own OK; the options dialog stays open.
      RunProxyDialog(dialog.Window());
      // A later Cancel here does not take back what the proxy dialog stored.
      return false;
    default: return false;
  }
  // Storing reads the controls, so it comes before the dialog is ended.
  if (endValue == 1) SaveOptionControls(dialog);
  dialog.End(endValue);
  return true;
}

int RunOptionDialog(std::uintptr_t owner) { return platform::RunModalDialog("IDD_OPTION", owner, &OptionDialogProc); }
