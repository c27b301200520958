// The last request of a gateway session whose owner has closed or freed it: OUT, after whatever
// was written and not yet sent, so that the server ends the session now rather than at its
// time-out (about a minute, all that while showing the user online, or in the chat). It goes on
// by itself on the client that carried the session, until its answer, a failure or the client's
// time-out, then frees itself. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "support/GatewayClient.h"
#include "support/GatewayHttp.h"

// client: as the session left it, possibly waiting for an answer; OUT goes once that has come (the
// answer to the opening request, when place has no SessionID yet, names the session). body: what
// goes before OUT.
void SendGatewayFarewell(std::unique_ptr<TGatewayClient> client, TGatewayPlace place, std::string body);
// How many are under way.
std::size_t GatewayFarewellsUnderWay();
// Frees every farewell still under way without sending anything more: at the end of the module,
// when no loop will run them any more.
void DropGatewayFarewells();
