/*
 * Writes the gateway's requests and reads its answers, as plain functions over the caller's bytes
 * with no connection of their own. A query builder makes the query and GatewayRequestText puts it
 * into a whole POST. On the way back ReadGatewayAnswer is called on a growing buffer until the
 * head and the announced body are there. It leaves offsets in TGatewayAnswerHead, from which the
 * body and the messenger value are cut. ReadSessionAnswer then turns that value into the place of
 * the next request, or into the reason the session ends.
 */
#include "support/GatewayHttp.h"

#include <algorithm>

#include "platform/Resolver.h"
#include "support/MsnUtils.h"
#include "support/Numbers.h"

namespace {

constexpr std::string_view kPath = "/gateway/gateway.dll?";

// Printable ASCII but the colon. Refusing a blank here also refuses a folded line, which starts
// with one.
bool IsTokenByte(unsigned char c) { return c > 0x20 && c < 0x7F && c != ':'; }

// "close" or "keep-alive" among the comma-separated words of a Connection line.
bool HasConnectionWord(std::string_view value, std::string_view word) {
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    if (SameTextIgnoringCase(TrimSpacesAndTabs(value.substr(0, comma)), word)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// "HTTP/1.x SSS" and an optional reason; the status, or -1.
int ReadStatusLine(std::string_view line, bool& http11) {
  // The shortest line, "HTTP/1.1 200", has 12 characters: the version digit at 7, a blank at 8,
  // the status at 9 to 11. The size test comes first because the others index the line.
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || (line[7] != '0' && line[7] != '1') || line[8] != ' ')
    return -1;
  if (line.size() > 12 && line[12] != ' ') return -1;
  int status = 0;
  for (std::size_t at = 9; at < 12; ++at) {
    if (line[at] < '0' || line[at] > '9') return -1;
    status = status * 10 + (line[at] - '0');
  }
  http11 = line[7] == '1';
  return status;
}

// Reads the head's lines (its empty line not included) into head; false when malformed.
bool ReadHead(std::string_view text, TGatewayAnswerHead& head) {
  // A head of nothing but its status line holds no CR LF, since the caller has cut the empty line
  // off; the line then runs to the end of text.
  std::size_t lineEnd = std::min(text.find("\r\n"), text.size());
  bool http11 = false;
  head.Status = ReadStatusLine(text.substr(0, lineEnd), http11);
  if (head.Status < 0) return false;
  // HTTP/1.1 keeps a connection open unless told otherwise, HTTP/1.0 closes it unless told
  // otherwise.
  bool keepAlive = http11, closes = false, hasLength = false;
  for (std::size_t at = lineEnd + 2; at < text.size(); at = lineEnd + 2) {
    lineEnd = text.find("\r\n", at);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string_view line = text.substr(at, lineEnd - at);
    std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    for (unsigned char c : line.substr(0, colon))
      if (!IsTokenByte(c)) return false;
    std::string_view name = line.substr(0, colon);
    std::string_view value = TrimSpacesAndTabs(line.substr(colon + 1));
    if (SameTextIgnoringCase(name, "Content-Length")) {
      std::optional<std::int64_t> length = ParseDecimal(value);
      // A negative number would become a huge one in the cast, so this one comparison covers both
      // ends of the range.
      if (!length || static_cast<std::uint64_t>(*length) > GatewayMaxBody) return false;
      // The same length given twice is accepted; two different ones leave the end of the body
      // undecided.
      if (hasLength && head.BodyLength != static_cast<std::uint64_t>(*length)) return false;
      head.BodyLength = static_cast<std::uint64_t>(*length);
      hasLength = true;
    } else if (SameTextIgnoringCase(name, "Transfer-Encoding")) {
      return false;
    } else if (SameTextIgnoringCase(name, "X-MSN-Messenger")) {
      if (head.HasMessenger) return false;
      head.HasMessenger = true;
      // Kept as an offset, not a view: the caller's buffer may move as it grows. text starts where
      // the answer starts, so the offset holds for the whole answer too.
      head.MessengerAt = static_cast<std::size_t>(value.data() - text.data());
      head.MessengerLength = value.size();
    } else if (SameTextIgnoringCase(name, "Connection") || SameTextIgnoringCase(name, "Proxy-Connection")) {
      closes = closes || HasConnectionWord(value, "close");
      keepAlive = keepAlive || HasConnectionWord(value, "keep-alive");
    }
  }
  // "close" wins over "keep-alive", whichever line or order they came in.
  head.KeepAlive = keepAlive && !closes;
  // Without a length the reader could not tell where the body ends and the next answer begins.
  return hasLength;
}

}  // namespace

bool FitsGatewayQuery(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && std::string_view(".-_:{}").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  }
  return true;
}

// target goes in unescaped, so it has to pass FitsGatewayQuery beforehand; an "&" in it would
// start another field.
std::string GatewayOpenQuery(TGatewayServer server, std::string_view target) {
  std::string query = "Action=open&Server=";
  query += server == TGatewayServer::Notification ? "NS" : "SB";
  query += "&IP=";
  query += target;
  return query;
}

std::string GatewaySessionQuery(std::string_view sessionId) { return "SessionID=" + std::string(sessionId); }

std::string GatewayPollQuery(std::string_view sessionId) { return "Action=poll&SessionID=" + std::string(sessionId); }

std::string GatewayRequestText(const TGatewayRequest& request) {
  std::string text = "POST ";
  if (request.ThroughProxy) {
    text += "http://";
    text += request.Host;
  }
  text += kPath;
  text += request.Query;
  text += " HTTP/1.1\r\nAccept: */*\r\nUser-Agent: MSMSGS\r\nHost: ";
  text += request.Host;
  text += "\r\n";
  if (request.ThroughProxy) text += "Proxy-Connection: Keep-Alive\r\n";
  text += "Connection: Keep-Alive\r\nPragma: no-cache\r\nContent-Type: application/x-msn-messenger\r\nContent-Length: ";
  text += std::to_string(request.Body.size());
  text += "\r\n\r\n";
  text += request.Body;
  return text;
}

// Works in two steps told apart by head.Length: 0 while the end of the head is still sought, then
// fixed, so that later calls only compare sizes. A head passed in again after another answer would
// skip the first step.
TGatewayRead ReadGatewayAnswer(std::string_view bytes, TGatewayAnswerHead& head) {
  if (head.Length == 0) {
    // The empty line may straddle the previous arrival: look again at its last three bytes.
    std::size_t from = head.Searched > 3 ? head.Searched - 3 : 0;
    std::size_t end = bytes.find("\r\n\r\n", from);
    if (end == std::string_view::npos) {
      head.Searched = bytes.size();
      // With 8192 bytes searched and no empty line found, the head can no longer end within the
      // bound.
      return bytes.size() >= GatewayMaxHead ? TGatewayRead::Malformed : TGatewayRead::NeedMore;
    }
    if (end + 4 > GatewayMaxHead || !ReadHead(bytes.substr(0, end), head)) return TGatewayRead::Malformed;
    head.Length = end + 4;
  }
  // Cannot wrap below zero: Length was found inside these bytes, and they only grow between calls.
  return bytes.size() - head.Length < head.BodyLength ? TGatewayRead::NeedMore : TGatewayRead::Answer;
}

std::string_view GatewayAnswerBody(std::string_view bytes, const TGatewayAnswerHead& head) {
  return bytes.substr(head.Length, static_cast<std::size_t>(head.BodyLength));
}

std::string_view GatewayMessengerValue(std::string_view bytes, const TGatewayAnswerHead& head) {
  return head.HasMessenger ? bytes.substr(head.MessengerAt, head.MessengerLength) : std::string_view();
}

// Takes one field per turn: "SessionID=1.2; Session=close" gives SessionId "1.2" and SessionClose
// true. Unknown keys are passed over, and a repeated SessionID or GW-IP takes the last value. The
// views in fields point into value and live no longer than its bytes.
bool ParseMessengerFields(std::string_view value, TMessengerFields& fields) {
  fields = TMessengerFields();
  while (!value.empty()) {
    std::size_t semicolon = value.find(';');
    std::string_view field = TrimSpacesAndTabs(value.substr(0, semicolon));
    value.remove_prefix(semicolon == std::string_view::npos ? value.size() : semicolon + 1);
    std::size_t equals = field.find('=');
    std::string_view key = TrimSpacesAndTabs(field.substr(0, equals));
    std::string_view text =
        equals == std::string_view::npos ? std::string_view() : TrimSpacesAndTabs(field.substr(equals + 1));
    if (SameTextIgnoringCase(key, "SessionID")) fields.SessionId = text;
    else if (SameTextIgnoringCase(key, "GW-IP")) fields.GatewayIp = text;
    else if (SameTextIgnoringCase(key, "Session")) fields.SessionClose = fields.SessionClose || SameTextIgnoringCase(text, "close");
  }
  if (!fields.GatewayIp.empty() && !FitsGatewayQuery(fields.GatewayIp)) return false;
  // An answer that closes the session need not name it, as no further request will use the name.
  if (fields.SessionId.empty()) return fields.SessionClose;
  return FitsGatewayQuery(fields.SessionId);
}

std::string ReadSessionAnswer(std::string_view answer, const TGatewayAnswerHead& head, TGatewayPlace& place,
                              bool& closes) {
  closes = false;
  if (head.Status != 200) return "answer " + std::to_string(head.Status);
  if (!head.HasMessenger) return "an answer without X-MSN-Messenger";
  TMessengerFields fields;
  if (!ParseMessengerFields(GatewayMessengerValue(answer, head), fields)) return "a malformed X-MSN-Messenger";
  // A GW-IP without a port keeps the port in use.
  std::uint16_t port = place.Port;
  std::string_view host = fields.GatewayIp;
  if (std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    std::optional<std::int64_t> number = ParseDecimal(host.substr(colon + 1));
    // The port is checked before place is touched, so a malformed value leaves place as it was.
    if (colon == 0 || !number || *number < 1 || *number > 65535) return "a malformed X-MSN-Messenger";
    port = static_cast<std::uint16_t>(*number);
    host = host.substr(0, colon);
  }
  if (!fields.SessionId.empty()) place.SessionId = fields.SessionId;
  // An address, as its name says; a name would have the server choose what this side looks up.
  if (platform::ParseIPv4(host)) {
    place.Host = host;
    place.Port = port;
  }
  closes = fields.SessionClose;
  // Empty also when closes is true: the body of such an answer is still to be delivered before the
  // session ends.
  return {};
}
