// What the options and proxy dialogs show and store: the rules between MsnConfig and the
// controls, the same on every build.
#pragma once

#include "platform/Dialog.h"

// Control ids of the options dialog ("IDD_OPTION").
enum OptionControl : int {
  IDC_OPTION_OK = 100,
  IDC_OPTION_CANCEL = 101,
  IDC_MSN_HOST = 103,
  IDC_MSN_PORT = 105,
  IDC_PING_INTERVAL = 107,
  IDC_PING_INTERVAL_UPDOWN = 108,
  IDC_SEND_PING = 109,
  IDC_OPEN_WHEN_CONNECTED = 110,
  IDC_COUNT_FOLDERS = 114,
  IDC_BROWSE = 115,
  IDC_BROWSER = 116,
  IDC_NOTIFY_TYPING = 119,
  IDC_NOTIFY_UNREAD = 120,
  IDC_PROXY_SETTINGS = 121,
  IDC_FORCE_CLIENT = 122,
  IDC_USE_LOCAL_IP = 123,
};

// Control ids of the proxy dialog ("IDD_PROXYDLG").
enum ProxyControl : int {
  IDC_PROXY_OK = 200,
  IDC_PROXY_CANCEL = 201,
  IDC_PROXY_TYPE = 203,
  IDC_USE_PROXY = 204,
  IDC_PROXY_HOST = 206,
  IDC_PROXY_PORT = 209,
};

// IDCANCEL: the Escape key or the close box.
constexpr int IDC_ESCAPE = 2;

void LoadOptionControls(platform::DialogControls& dialog);
// Only after OK.
void SaveOptionControls(platform::DialogControls& dialog);
void LoadProxyControls(platform::DialogControls& dialog);
// Only after OK.
void SaveProxyControls(platform::DialogControls& dialog);
