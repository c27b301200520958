/*
 * Spreads the bits of one byte over eight settings, overwriting each: 0x41 turns OpenWhenConnected
 * on, names a browser and clears the other six.
 */
#include "tests/fuzz/support/ChosenSettings.h"

namespace fuzz {

void ChooseSettings(TMsnConfig& settings, std::uint8_t choice) {
  settings.OpenWhenConnected = choice & 1;
  settings.NotifyTyping = choice & 2;
  settings.ForceClient = choice & 4;
  settings.UseLocalIP = choice & 8;
  settings.CountFolders = choice & 16;
  settings.NotifyUnreadWhenSignIn = choice & 32;
  settings.Browser = (choice & 64) ? ChosenBrowser : "";
  settings.ClientId = (choice & 128) ? "0" : "";
}

}  // namespace fuzz
