/*
 * Carries settings between MsnConfig and the controls, with one loading and one saving function
 * for each dialog. Loading fills the controls when a dialog opens, and saving copies them back in
 * one go; neither touches the INI file. The proxy type has to be translated, because the list has
 * no entry for a direct connection: the check box stands for 0 and the list for the other values.
 */
#include "config/DialogRules.h"

#include <string>

#include "config/Config.h"
#include "support/Numbers.h"

namespace {

// The order carries meaning: the entry at position p is ProxyType p + 1, so SOCKS5 at position 2
// is type 3. Both proxy functions below count on this and on there being three names.
const char* const ProxyTypeNames[] = {"HTTP", "SOCKS4", "SOCKS5"};

// A port field that does not hold a number leaves the setting as it was.
void StorePort(platform::DialogControls& dialog, int id, std::int32_t& port) {
  if (auto value = ParseInteger(dialog.Text(id))) port = *value;
}

}  // namespace

void LoadOptionControls(platform::DialogControls& dialog) {
  dialog.SetText(IDC_MSN_HOST, MsnConfig.MsnHost);
  dialog.SetText(IDC_MSN_PORT, std::to_string(MsnConfig.MsnPort));
  dialog.SetText(IDC_BROWSER, MsnConfig.Browser);
  // The range goes in before the position, since an up-down control fits a position to the range
  // it has.
  dialog.SetUpDownRange(IDC_PING_INTERVAL_UPDOWN, 1, 99);
  dialog.SetUpDownPosition(IDC_PING_INTERVAL_UPDOWN, MsnConfig.PingInterval);
  dialog.SetChecked(IDC_SEND_PING, MsnConfig.SendPing);
  dialog.SetChecked(IDC_COUNT_FOLDERS, MsnConfig.CountFolders);
  dialog.SetChecked(IDC_NOTIFY_UNREAD, MsnConfig.NotifyUnreadWhenSignIn);
  dialog.SetChecked(IDC_OPEN_WHEN_CONNECTED, MsnConfig.OpenWhenConnected);
  dialog.SetChecked(IDC_NOTIFY_TYPING, MsnConfig.NotifyTyping);
  dialog.SetChecked(IDC_USE_LOCAL_IP, MsnConfig.UseLocalIP);
  dialog.SetChecked(IDC_FORCE_CLIENT, MsnConfig.ForceClient);
  // The browse button has no function: it stays greyed.
  dialog.Disable(IDC_BROWSE);
}

void SaveOptionControls(platform::DialogControls& dialog) {
  MsnConfig.MsnHost = dialog.Text(IDC_MSN_HOST);
  StorePort(dialog, IDC_MSN_PORT, MsnConfig.MsnPort);
  MsnConfig.Browser = dialog.Text(IDC_BROWSER);
  MsnConfig.SendPing = dialog.Checked(IDC_SEND_PING);
  MsnConfig.PingInterval = dialog.UpDownPosition(IDC_PING_INTERVAL_UPDOWN);
  MsnConfig.CountFolders = dialog.Checked(IDC_COUNT_FOLDERS);
  MsnConfig.NotifyUnreadWhenSignIn = dialog.Checked(IDC_NOTIFY_UNREAD);
  MsnConfig.OpenWhenConnected = dialog.Checked(IDC_OPEN_WHEN_CONNECTED);
  MsnConfig.NotifyTyping = dialog.Checked(IDC_NOTIFY_TYPING);
  MsnConfig.UseLocalIP = dialog.Checked(IDC_USE_LOCAL_IP);
  MsnConfig.ForceClient = dialog.Checked(IDC_FORCE_CLIENT);
}

void LoadProxyControls(platform::DialogControls& dialog) {
  dialog.SetText(IDC_PROXY_HOST, MsnConfig.ProxyHost);
  dialog.SetText(IDC_PROXY_PORT, std::to_string(MsnConfig.ProxyPort));
  // Fixed positions, so that the sorted list keeps this order.
  for (int position = 0; position < 3; ++position)
    dialog.InsertComboItem(IDC_PROXY_TYPE, position, ProxyTypeNames[position]);
  // For a direct connection the check box and the selection are left as the dialog came up.
  if (MsnConfig.ProxyType != 0) {
    dialog.SetChecked(IDC_USE_PROXY, true);
    int entry = MsnConfig.ProxyType - 1;
    // The INI file can hold a type beyond the three names. Type 7 gives entry 6, which is passed
    // on as -1, no selection.
    dialog.SelectComboItem(IDC_PROXY_TYPE, entry < 3 ? entry : -1);
  }
}

void SaveProxyControls(platform::DialogControls& dialog) {
  MsnConfig.ProxyHost = dialog.Text(IDC_PROXY_HOST);
  StorePort(dialog, IDC_PROXY_PORT, MsnConfig.ProxyPort);
  if (!dialog.Checked(IDC_USE_PROXY)) {
    // Clearing the box sets the type to 0, while the host and port above are stored all the same.
    // With the box ticked but nothing selected the old type stays, so an unknown type 7 survives
    // an OK.
    MsnConfig.ProxyType = 0;
  } else if (int entry = dialog.ComboSelection(IDC_PROXY_TYPE); entry >= 0 && entry < 3) {
    MsnConfig.ProxyType = static_cast<std::uint8_t>(entry + 1);
  }
}
