// The gateway's request writer and answer reader: the exact requests, the answers that are taken
// and those that are not, the same verdict however an answer arrives in pieces, and what an
// answer says of its session.
#include "support/GatewayHttp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GatewayHttp, RequestsCarryTheCommandsWithTheHeadersTheGatewayExpects) {
  // Content-Length counts the body's bytes with its line end: 16 characters of command plus CR LF
  // make 18. The whole text is compared, so header order and spelling count too.
  EXPECT_EQ(GatewayRequestText({"gateway.example", GatewayOpenQuery(TGatewayServer::Notification, "ns.example"),
                                "VER 0 MSNP8 CVR0\r\n"}),
            "POST /gateway/gateway.dll?Action=open&Server=NS&IP=ns.example HTTP/1.1\r\n"
            "Accept: */*\r\nUser-Agent: MSMSGS\r\nHost: gateway.example\r\nConnection: Keep-Alive\r\n"
            "Pragma: no-cache\r\nContent-Type: application/x-msn-messenger\r\nContent-Length: 18\r\n\r\n"
            "VER 0 MSNP8 CVR0\r\n");
  // Through an HTTP proxy: the gateway in absolute form, and the proxy asked to keep the connection.
  EXPECT_EQ(GatewayRequestText({"10.1.2.3:8080", GatewayPollQuery("12.34"), "", true}),
            "POST http://10.1.2.3:8080/gateway/gateway.dll?Action=poll&SessionID=12.34 HTTP/1.1\r\n"
            "Accept: */*\r\nUser-Agent: MSMSGS\r\nHost: 10.1.2.3:8080\r\nProxy-Connection: Keep-Alive\r\n"
            "Connection: Keep-Alive\r\nPragma: no-cache\r\nContent-Type: application/x-msn-messenger\r\n"
            "Content-Length: 0\r\n\r\n");
  // The session query carries no Action, unlike the poll query above, which puts Action=poll
  // before the same SessionID.
  EXPECT_EQ(GatewaySessionQuery("{A-1}"), "SessionID={A-1}");
  EXPECT_EQ(GatewayOpenQuery(TGatewayServer::Switchboard, "10.0.0.5:1864"), "Action=open&Server=SB&IP=10.0.0.5:1864");
}

// Values go into the request line unescaped, so one that could end the query, add a parameter or
// start a header has to be refused beforehand. The empty string is refused as well.
TEST(GatewayHttp, OnlyPlainAddressesAndSessionIdsStandInARequest) {
  for (const char* fits : {"207.46.1.2", "gw-1.example:80", "{1234-AB_c}.5"}) EXPECT_TRUE(FitsGatewayQuery(fits)) << fits;
  for (const char* breaks : {"", "a b", "a&IP=b", "a\r\nX: y", "a%20", "a/b", "a?b", "a#b", "\xE3\x81\x82"})
    EXPECT_FALSE(FitsGatewayQuery(breaks)) << breaks;
}

// One answer and what reading it must give. The members after Verdict are compared only when the
// verdict is Answer, so the NeedMore and Malformed rows leave them at their defaults.
struct AnswerCase {
  const char* Name;
  std::string Bytes;
  TGatewayRead Verdict;
  int Status = 0;
  bool KeepAlive = false;
  std::string Body = "";
  std::string Messenger = "";
};

// An Answer row must hold exactly one answer with nothing after it, because the test compares the
// answer's size with the row's. The length 18446744073709551617 is 2^64 + 1 and would pass for 1
// if it wrapped; 1048577 is 2^20 + 1. The endless head has no blank line, so only its size can
// turn it from NeedMore into Malformed.
std::vector<AnswerCase> AnswerCases() {
  // Ends after the status line, so each row adds its own fields and the blank line that closes the
  // head.
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string messenger = "X-MSN-Messenger: SessionID=1.2; GW-IP=10.0.0.1\r\n";
  return {
      {"whole", ok + messenger + "Content-Length: 5\r\n\r\nQNG 1", TGatewayRead::Answer, 200, true, "QNG 1",
       "SessionID=1.2; GW-IP=10.0.0.1"},
      {"empty body, header names in any case", ok + "x-msn-messenger:SessionID=3\r\ncontent-length:  0 \r\n\r\n",
       TGatewayRead::Answer, 200, true, "", "SessionID=3"},
      {"body still coming", ok + "Content-Length: 9\r\n\r\nQNG", TGatewayRead::NeedMore},
      {"head still coming", ok + "Content-Length: 9\r\n", TGatewayRead::NeedMore},
      {"HTTP/1.0 closes", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", TGatewayRead::Answer, 200, false},
      {"HTTP/1.0 kept alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n",
       TGatewayRead::Answer, 200, true},
      {"closed by the server", ok + "Connection: close\r\nContent-Length: 0\r\n\r\n", TGatewayRead::Answer, 200, false},
      {"closed by a proxy", ok + "Proxy-Connection: Close\r\nContent-Length: 0\r\n\r\n", TGatewayRead::Answer, 200, false},
      {"400 with a body", "HTTP/1.1 400 Bad Request\r\nContent-Length: 3\r\n\r\nbad", TGatewayRead::Answer, 400, true, "bad"},
      {"the same length twice", ok + "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx", TGatewayRead::Answer, 200, true, "x"},
      {"no length", ok + messenger + "\r\n", TGatewayRead::Malformed},
      {"two lengths", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nxy", TGatewayRead::Malformed},
      {"length beyond 64 bits", ok + "Content-Length: 18446744073709551617\r\n\r\n", TGatewayRead::Malformed},
      {"length beyond the bound", ok + "Content-Length: 1048577\r\n\r\n", TGatewayRead::Malformed},
      {"negative length", ok + "Content-Length: -1\r\n\r\n", TGatewayRead::Malformed},
      {"chunked", ok + "Transfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n", TGatewayRead::Malformed},
      {"two messenger lines", ok + messenger + messenger + "Content-Length: 0\r\n\r\n", TGatewayRead::Malformed},
      {"folded line", ok + "Content-Length: 0\r\n X: y\r\n\r\n", TGatewayRead::Malformed},
      {"line without a colon", ok + "Content-Length: 0\r\nnothing\r\n\r\n", TGatewayRead::Malformed},
      {"no status line", "SSH-2.0-x\r\nContent-Length: 0\r\n\r\n", TGatewayRead::Malformed},
      {"HTTP/2", "HTTP/2 200 OK\r\nContent-Length: 0\r\n\r\n", TGatewayRead::Malformed},
      {"status of two digits", "HTTP/1.1 20 OK\r\nContent-Length: 0\r\n\r\n", TGatewayRead::Malformed},
      {"head beyond the bound", ok + "X: " + std::string(GatewayMaxHead, 'a') + "\r\n\r\n", TGatewayRead::Malformed},
      {"endless head", ok + std::string(GatewayMaxHead, 'a'), TGatewayRead::Malformed},
  };
}

TEST(GatewayHttp, AnswersAreReadTheSameWholeOrInPieces) {
  for (const AnswerCase& c : AnswerCases()) {
    SCOPED_TRACE(c.Name);
    TGatewayAnswerHead whole;
    // An assertion and not an expectation, because the checks below cut the bytes by what the head
    // says. A failure here also skips the remaining rows.
    ASSERT_EQ(ReadGatewayAnswer(c.Bytes, whole), c.Verdict);
    if (c.Verdict == TGatewayRead::Answer) {
      // The size covers head and body together, so it tells where a following answer would begin.
      EXPECT_EQ(whole.Size(), c.Bytes.size());
      EXPECT_EQ(whole.Status, c.Status);
      EXPECT_EQ(whole.KeepAlive, c.KeepAlive);
      EXPECT_EQ(GatewayAnswerBody(c.Bytes, whole), c.Body);
      EXPECT_EQ(GatewayMessengerValue(c.Bytes, whole), c.Messenger);
    }
    // Byte after byte, each call with all that has come: the same verdict at the end, and none
    // before it (an answer is not taken early, nor rejected on what it may still become).
    TGatewayAnswerHead piecewise;
    // Starting from NeedMore lets the loop run at least once. It stops at the first final verdict
    // or when the bytes run out, which is how the rows still waiting for more end.
    TGatewayRead verdict = TGatewayRead::NeedMore;
    std::size_t at = 0;
    while (verdict == TGatewayRead::NeedMore && at < c.Bytes.size())
      verdict = ReadGatewayAnswer(std::string_view(c.Bytes).substr(0, ++at), piecewise);
    EXPECT_EQ(verdict, c.Verdict);
    if (c.Verdict == TGatewayRead::Answer) {
      // For the row with body "QNG 1", an answer taken at the blank line would stop five bytes
      // short. Malformed rows are not held to this, since a bad line may be refused before the
      // last byte.
      EXPECT_EQ(at, c.Bytes.size());
      // The same head object went through every partial call, so this also shows that earlier
      // calls left nothing in it that changes the result.
      EXPECT_EQ(piecewise.Size(), whole.Size());
    }
  }
}

TEST(GatewayHttp, AnAnswerNamesWhereTheSessionGoesOnOrWhyItEnds) {
  // Builds a bodiless answer with the given status and session fields, leaving the X-MSN-Messenger
  // line out when fields is empty. It returns the error text of ReadSessionAnswer, which is empty
  // on success.
  auto read = [](const std::string& fields, int status, TGatewayPlace& place, bool& closes) {
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " X\r\n" +
                         (fields.empty() ? "" : "X-MSN-Messenger: " + fields + "\r\n") + "Content-Length: 0\r\n\r\n";
    TGatewayAnswerHead head;
    // ASSERT_EQ cannot be used here, as it returns without a value and this lambda returns a
    // string.
    EXPECT_EQ(ReadGatewayAnswer(answer, head), TGatewayRead::Answer);
    return ReadSessionAnswer(answer, head, place, closes);
  };
  // All the reads below share this place, so each one starts from what the one before it left. The
  // order of the checks therefore matters.
  TGatewayPlace place{"", "gateway.example", 80};
  // Starts as true so that the EXPECT_FALSE below proves the reader wrote it.
  bool closes = true;
  EXPECT_EQ(read("SessionID=11.22; GW-IP=10.0.0.9", 200, place, closes), "");
  EXPECT_EQ(place.SessionId, "11.22");
  EXPECT_EQ(place.Host, "10.0.0.9");
  EXPECT_EQ(place.Port, 80);
  EXPECT_FALSE(closes);
  // Fields in any order and letter case, a port with the address; Session=close ends it after the body.
  EXPECT_EQ(read("gw-ip=10.0.0.8:8080 ; Session=close;sessionid=33", 200, place, closes), "");
  EXPECT_EQ(place.SessionId, "33");
  EXPECT_EQ(place.Host, "10.0.0.8");
  EXPECT_EQ(place.Port, 8080);
  EXPECT_TRUE(closes);
  // Without a GW-IP, or with a name in it, the session stays where it is.
  EXPECT_EQ(read("SessionID=44", 200, place, closes), "");
  EXPECT_EQ(read("SessionID=44; GW-IP=gw.example", 200, place, closes), "");
  // Both values still come from the second answer; the port has not fallen back to 80 either.
  EXPECT_EQ(place.Host, "10.0.0.8");
  EXPECT_EQ(place.Port, 8080);

  // Kept to show that the refused answers below do not move the session.
  const TGatewayPlace before = place;
  // The status decides first: the session field is well formed, yet the error names the 400.
  EXPECT_EQ(read("SessionID=44", 400, place, closes), "answer 400");
  EXPECT_EQ(read("", 200, place, closes), "an answer without X-MSN-Messenger");
  // A missing, empty or unfit SessionID is refused, and so is a GW-IP with a space, without an
  // address, or with a port outside 1 to 65535. A mere name, as in gw.example above, is passed
  // over instead.
  for (const char* bad : {"GW-IP=10.0.0.1", "SessionID=", "SessionID=a&b=c", "SessionID=1; GW-IP=a b",
                          "SessionID=1; GW-IP=10.0.0.1:0", "SessionID=1; GW-IP=10.0.0.1:99999", "SessionID=1; GW-IP=:80"})
    EXPECT_EQ(read(bad, 200, place, closes), "a malformed X-MSN-Messenger") << bad;
  // Several refused values carry a usable SessionID=1 before a bad GW-IP. Storing the id before
  // checking the address would leave 1 here, so nothing may be written until the whole value has
  // been accepted.
  EXPECT_EQ(place.SessionId, before.SessionId);
  EXPECT_EQ(place.Host, before.Host);
}

}  // namespace
