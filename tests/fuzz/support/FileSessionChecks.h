// What must hold of the file transfers of the plug-in, whatever the peers sent; shared by the
// targets that run transfers through the plug-in with the test host attached.
#pragma once

#include <string>
#include <vector>

#include "KivHost.h"
#include "plugin/MsnPluginMain.h"

namespace fuzz {

// While the plug-in runs, once the loop has settled: no transfer waits in Opening, where nothing
// would move it on, and none that has ended still listens or holds its data connection.
void RequireTransfersSettled(TMsnPluginMain& plugin);

// Once the plug-in is gone, in what the host was told: the transfer state of every file session
// is one of the host's values (0 to 8), 0 first and nothing after an end (3, 4, 7 or 8); no file
// name shown holds a folder part; every file read is one the user offered (offered: the full
// paths); every file opened through the add-in has been closed.
void RequireSoundFileSessions(kivhost::KivHost& host, const std::vector<std::string>& offered);

}  // namespace fuzz
