// The settings that change what the plug-in does with what the network brings, chosen by one
// input byte that every target taking one reads the same way: bit 0 OpenWhenConnected, bit 1
// NotifyTyping, bit 2 ForceClient, bit 3 UseLocalIP, bit 4 CountFolders, bit 5
// NotifyUnreadWhenSignIn, bit 6 a Browser is named, bit 7 a ClientId goes with every CHG. The
// other settings stay as they are.
#pragma once

#include <cstdint>

#include "config/Config.h"

namespace fuzz {

inline constexpr char ChosenBrowser[] = "fuzz-browser";

void ChooseSettings(TMsnConfig& settings, std::uint8_t choice);

}  // namespace fuzz
