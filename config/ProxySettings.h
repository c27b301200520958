// Every outgoing connection goes through the proxy the settings name at the moment its socket is
// made; the notification and switchboard connections may go through the messenger's HTTP gateway.
#pragma once

#include <cstdint>
#include <string>

#include "support/ProxyClientSocket.h"

// The proxy type, host, port (its low 16 bits) and handshake time-out of MsnConfig; the second
// gives them to a socket.
TProxySettings ConfiguredProxy();
void ApplyProxySettings(TProxyClientSocket& socket);

enum class TGatewayUse : std::uint8_t { Never, Always, AfterDirectFails };

struct TGatewayChoice {
  std::string Host;  // empty: no gateway
  std::uint16_t Port = 80;
  TGatewayUse Use = TGatewayUse::Never;
  std::int32_t TimeoutMs = 30000;  // for a connect, and for each arrival of an answer
};

// GatewayHost split into host and port; Never without a host, else by GatewayMode: 1 always, 0
// never, any other value once the direct connection to the dispatch server has failed.
TGatewayChoice ConfiguredGateway();
