// The gateway's answer reader over arbitrary bytes, whole and arriving in two pieces, and what an
// answer it takes says of its session.
// Input: a byte that cuts the answer in two, the answer's bytes.
// Properties: the reader takes no more than it was given, within the bounds of a head and a
// body; given the bytes in two arrivals it reaches the same verdict on the same answer and never
// rejects the first part of an answer it takes whole; what an answer names for the next request
// can stand in it (a SessionID fit for a query; the gateway, or an address, and a port from 1 up).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Resolver.h"
#include "support/GatewayHttp.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view bytes = AsText(data + 1, size - 1);
  std::size_t split = data[0] % (bytes.size() + 1);

  TGatewayAnswerHead whole;
  TGatewayRead verdict = ReadGatewayAnswer(bytes, whole);
  if (verdict == TGatewayRead::Answer) {
    Require(whole.Length > 0 && whole.Length <= GatewayMaxHead && whole.BodyLength <= GatewayMaxBody,
            "an answer's head and body are within their bounds");
    Require(whole.Size() <= bytes.size(), "an answer takes no more than was given");
    Require(GatewayAnswerBody(bytes, whole).size() == whole.BodyLength, "the body is all there");
    Require(!whole.HasMessenger || whole.MessengerAt + whole.MessengerLength <= whole.Length,
            "the X-MSN-Messenger value lies in the head");

    TGatewayPlace place{"", "gateway.example", 80};
    bool closes = false;
    if (ReadSessionAnswer(bytes.substr(0, whole.Size()), whole, place, closes).empty()) {
      Require(whole.Status == 200 && whole.HasMessenger, "only a 200 answer with X-MSN-Messenger goes on");
      Require(place.SessionId.empty() || FitsGatewayQuery(place.SessionId), "the SessionID can stand in a query");
      Require((place.Host == "gateway.example" || platform::ParseIPv4(place.Host)) && place.Port != 0,
              "the next request goes to the gateway, or to an address, and a port");
    }
  }

  TGatewayAnswerHead pieces;
  TGatewayRead early = ReadGatewayAnswer(bytes.substr(0, split), pieces);
  if (early == TGatewayRead::NeedMore) {
    TGatewayRead late = ReadGatewayAnswer(bytes, pieces);
    Require(late == verdict, "two arrivals reach the verdict of one");
    Require(late != TGatewayRead::Answer || pieces.Size() == whole.Size(), "two arrivals read the same answer");
  } else {
    Require(early != TGatewayRead::Malformed || verdict == TGatewayRead::Malformed,
            "what begins an answer is not rejected");
    Require(early != TGatewayRead::Answer || (verdict == TGatewayRead::Answer && pieces.Size() == whole.Size()),
            "an answer whole in its first part is the same answer");
  }
  return 0;
}
