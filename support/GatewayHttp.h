// The messenger's HTTP gateway on the wire. Every request is a POST to gateway.dll whose query
// opens a session, carries commands into it or polls it, and whose body is whole commands as they
// would go over TCP; every answer carries the server's bytes in its body and the session's state
// in its "X-MSN-Messenger" line. One request writer, and one answer reader shaped as the other
// readers of outside input: it works over the caller's bytes, answers "an answer", "need more" or
// "malformed", and resumes from what the caller keeps of the previous call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class TGatewayServer : std::uint8_t { Notification, Switchboard };

// True when text can stand as it is in a query value or a Host line: ASCII letters, digits and
// ". - _ : { }" only (no separator of a query, no blank, no control byte), and not empty.
bool FitsGatewayQuery(std::string_view text);

// "Action=open&Server=NS&IP=<target>" (SB for a switchboard); target: host, or host:port.
std::string GatewayOpenQuery(TGatewayServer server, std::string_view target);
// A request that carries commands into the session.
std::string GatewaySessionQuery(std::string_view sessionId);
// A request that only asks for what the server has sent.
std::string GatewayPollQuery(std::string_view sessionId);

struct TGatewayRequest {
  std::string_view Host;   // the gateway: "host", or "host:port" when not 80
  std::string_view Query;  // one of the three above; fits a request line
  std::string_view Body;
  bool ThroughProxy = false;  // to an HTTP proxy: the target in absolute form, Proxy-Connection
};

// The whole request, head and body.
std::string GatewayRequestText(const TGatewayRequest& request);

// A head longer than this, or a body announced longer, is malformed.
inline constexpr std::size_t GatewayMaxHead = 8192;
inline constexpr std::uint64_t GatewayMaxBody = 1 << 20;

// What the reader keeps between calls for one answer; a fresh one for each answer.
struct TGatewayAnswerHead {
  std::size_t Searched = 0;  // bytes already searched for the end of the head
  std::size_t Length = 0;    // the head's length with its empty line once read; 0 before
  int Status = 0;
  bool KeepAlive = false;  // the connection may carry the next request
  bool HasMessenger = false;
  std::size_t MessengerAt = 0, MessengerLength = 0;  // the X-MSN-Messenger value in the head
  std::uint64_t BodyLength = 0;                      // Content-Length, checked against the bound

  // The whole answer's size, once it is read.
  std::size_t Size() const { return Length + static_cast<std::size_t>(BodyLength); }
};

enum class TGatewayRead { Answer, NeedMore, Malformed };

// Reads the answer at the front of bytes (the same bytes, grown, on every call for one answer).
// Answer: the first head.Size() bytes are the answer. Malformed: a status line other than
// "HTTP/1.0" or "HTTP/1.1" with three digits, a header line without a name and a colon, a folded
// line, a Content-Length missing, not a number, repeated with another value or above
// GatewayMaxBody, a Transfer-Encoding, a second X-MSN-Messenger, or a head beyond GatewayMaxHead.
TGatewayRead ReadGatewayAnswer(std::string_view bytes, TGatewayAnswerHead& head);

// Of an answer read whole.
std::string_view GatewayAnswerBody(std::string_view bytes, const TGatewayAnswerHead& head);
std::string_view GatewayMessengerValue(std::string_view bytes, const TGatewayAnswerHead& head);

// The fields of an X-MSN-Messenger value, "SessionID=<id>; GW-IP=<address>" with further fields
// such as "Session=close", in any order, separated by ";" and blanks.
struct TMessengerFields {
  std::string_view SessionId;
  std::string_view GatewayIp;  // where the next request goes; empty when not named
  bool SessionClose = false;   // the server has ended the session
};

// False when the value names no SessionID (and does not close the session), or names a SessionID
// or GW-IP that cannot stand in the next request (FitsGatewayQuery).
bool ParseMessengerFields(std::string_view value, TMessengerFields& fields);

// Where a session's next request goes.
struct TGatewayPlace {
  std::string SessionId;
  std::string Host;
  std::uint16_t Port = 80;
};

// What an answer read whole says of its session: "" for a 200 answer whose X-MSN-Messenger names
// the session, whose SessionID and GW-IP (a dotted IPv4 address, or address:port; any other
// text leaves place where it is) then update place; else why the session ends there. closes: the answer carries Session=close, which ends the session
// after its body.
std::string ReadSessionAnswer(std::string_view answer, const TGatewayAnswerHead& head, TGatewayPlace& place,
                              bool& closes);
