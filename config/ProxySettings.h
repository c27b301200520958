// Every outgoing connection goes through the proxy the settings name at the moment its socket is
// made.
#pragma once

#include "support/ProxyClientSocket.h"

// Copies the proxy type, host, port (its low 16 bits) and handshake time-out from MsnConfig.
void ApplyProxySettings(TProxyClientSocket& socket);
