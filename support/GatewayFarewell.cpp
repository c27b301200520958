#include "support/GatewayFarewell.h"

#include "platform/MainThread.h"

namespace {

struct TFarewell {
  std::unique_ptr<TGatewayClient> Client;
  TGatewayPlace Place;
  std::string Body;
  bool OutSent = false;
  bool Done = false;
  TFarewell* Next = nullptr;
};

// A plain list of heap nodes: no static object to be destroyed at unload, when the loop is gone.
TFarewell* farewells = nullptr;
bool sweepPosted = false;

// Frees the farewells that are done; a client may not be freed inside its own event.
void Sweep() {
  sweepPosted = false;
  for (TFarewell** link = &farewells; *link;) {
    TFarewell* farewell = *link;
    if (!farewell->Done) {
      link = &farewell->Next;
      continue;
    }
    *link = farewell->Next;
    delete farewell;
  }
}

void Finish(TFarewell& farewell) {
  farewell.Done = true;
  farewell.Client->Close();
  if (sweepPosted) return;
  sweepPosted = true;
  platform::PostToMainThread(Sweep);
}

void SendOut(TFarewell& farewell) {
  if (farewell.Place.SessionId.empty()) return Finish(farewell);
  farewell.OutSent = true;
  farewell.Client->Send(farewell.Place.Host, farewell.Place.Port, GatewaySessionQuery(farewell.Place.SessionId),
                        farewell.Body + "OUT\r\n");
}

void Answered(TFarewell& farewell, const TGatewayAnswerHead& head, std::string_view answer) {
  if (farewell.OutSent) return Finish(farewell);
  // The answer to the request under way when the session was closed: the session goes on from it.
  bool closes = false;
  if (!ReadSessionAnswer(answer, head, farewell.Place, closes).empty() || closes) return Finish(farewell);
  SendOut(farewell);
}

}  // namespace

void SendGatewayFarewell(std::unique_ptr<TGatewayClient> client, TGatewayPlace place, std::string body) {
  auto* farewell = new TFarewell{std::move(client), std::move(place), std::move(body)};
  farewell->Next = farewells;
  farewells = farewell;
  TGatewayClient& carrier = *farewell->Client;
  carrier.OnConnecting = nullptr;
  carrier.OnConnected = nullptr;
  carrier.OnAnswer = [farewell](const TGatewayAnswerHead& head, std::string_view answer) {
    Answered(*farewell, head, answer);
  };
  carrier.OnFailed = [farewell](const TGatewayFailure&) { Finish(*farewell); };
  if (!carrier.Busy()) SendOut(*farewell);
}

std::size_t GatewayFarewellsUnderWay() {
  std::size_t count = 0;
  for (TFarewell* farewell = farewells; farewell; farewell = farewell->Next) count += farewell->Done ? 0 : 1;
  return count;
}

void DropGatewayFarewells() {
  while (TFarewell* farewell = farewells) {
    farewells = farewell->Next;
    delete farewell;
  }
}
