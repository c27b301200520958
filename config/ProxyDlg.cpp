/*
 * Runs the proxy dialog: opening fills the controls from MsnConfig, OK stores them before the
 * dialog ends with 1, and Cancel or Escape ends it with 2.
 */
#include "config/ProxyDlg.h"

#include "config/DialogRules.h"

bool ProxyDialogProc(platform::DialogControls& dialog, platform::DialogMessage message, int controlId) {
  if (message == platform::DialogMessage::InitDialog) {
    LoadProxyControls(dialog);
    return true;
  }
  int endValue;
  switch (controlId) {
    case IDC_PROXY_OK: endValue = 1; break;
    case IDC_PROXY_CANCEL:
    case IDC_ESCAPE: endValue = 2; break;
    default: return false;
  }
  if (endValue == 1) SaveProxyControls(dialog);
  dialog.End(endValue);
  return true;
}

int RunProxyDialog(std::uintptr_t owner) { return platform::RunModalDialog("IDD_PROXYDLG", owner, &ProxyDialogProc); }
