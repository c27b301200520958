#include "config/ProxySettings.h"

#include "config/Config.h"
#include "support/Numbers.h"

TProxySettings ConfiguredProxy() {
  return {MsnConfig.ProxyType, MsnConfig.ProxyHost, static_cast<std::uint16_t>(MsnConfig.ProxyPort),
          MsnConfig.ProxyHandshakeTimeout};
}

void ApplyProxySettings(TProxyClientSocket& socket) { socket.SetProxy(ConfiguredProxy()); }

TGatewayChoice ConfiguredGateway() {
  TGatewayChoice gateway;
  gateway.Host = MsnConfig.GatewayHost;
  gateway.TimeoutMs = MsnConfig.GatewayTimeout;
  // host:port, where the text after the last colon is a port; else all of it is the host, whose
  // lookup then fails where the user sees it.
  std::size_t colon = gateway.Host.rfind(':');
  if (colon != std::string::npos) {
    std::optional<std::int64_t> port = ParseDecimal(std::string_view(gateway.Host).substr(colon + 1));
    if (port && *port >= 1 && *port <= 65535) {
      gateway.Port = static_cast<std::uint16_t>(*port);
      gateway.Host.erase(colon);
    }
  }
  if (gateway.Host.empty() || MsnConfig.GatewayMode == 0) gateway.Use = TGatewayUse::Never;
  else if (MsnConfig.GatewayMode == 1) gateway.Use = TGatewayUse::Always;
  else gateway.Use = TGatewayUse::AfterDirectFails;
  return gateway;
}
