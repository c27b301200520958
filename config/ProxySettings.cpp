/*
 * Fills a socket's proxy fields from MsnConfig as it stands at the call.
 */
#include "config/ProxySettings.h"

#include "config/Config.h"

void ApplyProxySettings(TProxyClientSocket& socket) {
  socket.ProxyType = MsnConfig.ProxyType;
  socket.ProxyHost = MsnConfig.ProxyHost;
  socket.ProxyPort = static_cast<std::uint16_t>(MsnConfig.ProxyPort);
  socket.HandshakeTimeoutMs = MsnConfig.ProxyHandshakeTimeout;
}
