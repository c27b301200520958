// The file-transfer side of a chat: invitation messages that arrive in a chat session.
#include "plugin/MsnPluginMain.h"

// File offers are not taken up yet: an invitation changes nothing.
void TMsnPluginMain::HandleIncomingInvitation(TMsnSession&, const std::u16string&) {}
