// The command socket through the messenger's gateway, against a scripted gateway on loopback: the
// requests that open, carry and poll a session, what its owner sees (the events of a TCP
// connection), the ends a gateway can give it, the last OUT, the connection an HTTP proxy or a
// gateway closes after every answer, and the fall-back from a direct connection that fails.
#include "framing/CommandSocket.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "LoopbackPeer.h"
#include "ScriptedGateway.h"
#include "support/GatewayFarewell.h"

using namespace testing_support;
using Strings = std::vector<std::string>;

namespace {

// Records what a command socket tells its owner, in order. The owner writes the first command as
// the notification client does, and answers what it reads as Replies say (received text, reply).
struct TSocketOwner {
  explicit TSocketOwner(TCommandSocket& socket, std::string first = "VER 0 MSNP8 CVR0\r\n") : Socket(socket) {
    socket.OnConnecting = [this] { Events.push_back("connecting"); };
    socket.OnConnect = [this, first] {
      Events.push_back("connect");
      Socket.Send(first);
    };
    socket.OnRead = [this] {
      std::string received = Socket.Receive();
      Data += received;
      if (Events.back() != "read") Events.push_back("read");
      for (const auto& [text, reply] : Replies)
        if (received == text) Socket.Send(reply);
    };
    socket.OnDisconnect = [this] { Events.push_back("disconnect"); };
    socket.OnError = [this](platform::SocketErrorPhase phase, int& code) {
      Events.push_back("error " + std::to_string(phase) + " " + std::to_string(code));
      code = 0;
    };
    socket.OnNote = [this](const std::string& text) { Notes.push_back(text); };
  }
  bool Ended() const { return !Events.empty() && (Events.back() == "disconnect" || Events.back().rfind("error", 0) == 0); }

  TCommandSocket& Socket;
  std::vector<std::pair<std::string, std::string>> Replies;
  Strings Events;
  Strings Notes;
  std::string Data;
};

TGatewayChoice Always(std::uint16_t port, std::int32_t timeoutMs = 5000) {
  return {"127.0.0.1", port, TGatewayUse::Always, timeoutMs};
}

// Opens the socket to a notification server at 10.0.0.1 through the gateway on port.
void OpenThroughGateway(TCommandSocket& socket, std::uint16_t port, std::int32_t timeoutMs = 5000) {
  socket.Address = "10.0.0.1";
  socket.Port = 1863;
  socket.Gateway = Always(port, timeoutMs);
  socket.Open();
}

std::string QueryOf(const TSeenRequest& request) {
  std::size_t start = request.Line.find('?') + 1;
  return request.Line.substr(start, request.Line.rfind(' ') - start);
}

bool FarewellsDone() {
  return RunLoopUntil([] { return GatewayFarewellsUnderWay() == 0; });
}

TEST(GatewaySocket, TheFirstCommandOpensTheSessionAndTheOwnerSeesATcpConnection) {
  TScriptedGateway gateway([](const TSeenRequest&, int index) -> TScriptedAnswer {
    return {GatewayAnswer(index == 0 ? "10.20" : "10.21", index == 0 ? "VER 0 MSNP8 CVR0\r\n" : "")};
  });
  TCommandSocket socket(TGatewayServer::Notification);
  TSocketOwner owner(socket);
  // Two lines written in one handler go in one request, after the answer to the first.
  owner.Replies = {{"VER 0 MSNP8 CVR0\r\n", "CVR 1 x\r\n"}, {"VER 0 MSNP8 CVR0\r\n", "USR 2 TWN I a@b\r\n"}};
  socket.Host = "ns.example";
  socket.Port = 1863;
  socket.Gateway = Always(gateway.Port());
  socket.Open();
  // Nothing more to say: the gateway is asked soon after a request that carried commands.
  ASSERT_TRUE(gateway.WaitForRequests(3));
  EXPECT_TRUE(socket.ThroughGateway());
  socket.Close();
  EXPECT_EQ(owner.Events, (Strings{"connecting", "connect", "read", "disconnect"}));
  EXPECT_EQ(owner.Data, "VER 0 MSNP8 CVR0\r\n");
  ASSERT_TRUE(gateway.WaitForRequests(4));
  ASSERT_TRUE(FarewellsDone());

  std::vector<TSeenRequest> requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Head,
            "POST /gateway/gateway.dll?Action=open&Server=NS&IP=ns.example HTTP/1.1\r\n"
            "Accept: */*\r\nUser-Agent: MSMSGS\r\nHost: 127.0.0.1:" + std::to_string(gateway.Port()) +
                "\r\nConnection: Keep-Alive\r\nPragma: no-cache\r\nContent-Type: application/x-msn-messenger\r\n"
                "Content-Length: 18\r\n");
  EXPECT_EQ(requests[0].Body, "VER 0 MSNP8 CVR0\r\n");
  // Each request names the session its answer named last.
  EXPECT_EQ(QueryOf(requests[1]), "SessionID=10.20");
  EXPECT_EQ(requests[1].Body, "CVR 1 x\r\nUSR 2 TWN I a@b\r\n");
  EXPECT_EQ(QueryOf(requests[2]), "Action=poll&SessionID=10.21");
  EXPECT_EQ(requests[2].Body, "");
  // Closing: OUT in a last request, so that the server ends the session now.
  EXPECT_EQ(QueryOf(requests[3]), "SessionID=10.21");
  EXPECT_EQ(requests[3].Body, "OUT\r\n");
  // One connection kept alive for all of them.
  for (const TSeenRequest& request : requests) EXPECT_EQ(request.Connection, 1);
  // One note as the session opens and one as it closes; the SessionID never in the log.
  EXPECT_EQ(owner.Notes, (Strings{"Gateway session opened for ns.example at 127.0.0.1:" + std::to_string(gateway.Port()) +
                                      ", SessionID (hidden)",
                                  "Gateway session closed: closed, OUT sent in a last request"}));
}

struct GatewayEnd {
  const char* Name;
  TScriptedAnswer Answer;  // to the second request; the first opens the session
  Strings Events;          // after "connecting", "connect" and the first answer's "read"
  std::string Delivered;   // what the owner received after the first answer
  std::size_t Requests;    // all the gateway saw: a last OUT when it may hold the session still
  std::string Note;
};

std::vector<GatewayEnd> GatewayEnds() {
  const std::string full = GatewayAnswer("1", "CHG 5 NLN\r\n");
  const std::string out = ", OUT sent in a last request";
  return {
      {"answer 400", {"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"}, {"disconnect"}, "", 2, "answer 400"},
      {"no messenger line", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, {"disconnect"}, "", 2,
       "an answer without X-MSN-Messenger"},
      {"session closed", {GatewayAnswer("1", "OUT SSD\r\n", "; Session=close")}, {"disconnect"}, "OUT SSD\r\n", 2,
       "the gateway ended the session"},
      {"cut mid-answer", {full.substr(0, full.size() - 4), true}, {"disconnect"}, "", 3,
       "the connection ended before the answer was whole" + out},
      // On the connection kept from the first answer: sent once more on a new one, which ends too.
      {"closed without an answer", {"", true}, {"disconnect"}, "", 4,
       "the connection ended before the answer was whole" + out},
      {"no gateway answer", {"HTTP/1.1 200 OK\r\nX-MSN-Messenger: SessionID=1\r\n\r\n"}, {"disconnect"}, "", 3,
       "the answer is no gateway answer" + out},
      {"too slow", {full, false, 1500}, {"error 3 10060", "disconnect"}, "", 3, "the gateway did not answer in time" + out},
  };
}

TEST(GatewaySocket, EachEndOfTheGatewayEndsTheConnectionAsOnTcpWithNothingLeftWaiting) {
  for (const GatewayEnd& end : GatewayEnds()) {
    SCOPED_TRACE(end.Name);
    TScriptedGateway gateway([&](const TSeenRequest& request, int index) -> TScriptedAnswer {
      if (index == 0) return {GatewayAnswer("1", "VER 0 MSNP8 CVR0\r\n")};
      if (request.Body == "OUT\r\n") return {GatewayAnswer("1", "")};
      return end.Answer;
    });
    TCommandSocket socket(TGatewayServer::Notification);
    TSocketOwner owner(socket);
    owner.Replies = {{"VER 0 MSNP8 CVR0\r\n", "CVR 1 x\r\n"}};
    OpenThroughGateway(socket, gateway.Port(), 500);
    ASSERT_TRUE(RunLoopUntil([&] { return owner.Ended(); }));
    ASSERT_TRUE(FarewellsDone());
    RunLoopFor(600);  // longer than the wait for a poll, were one still to come
    Strings expected{"connecting", "connect", "read"};
    expected.insert(expected.end(), end.Events.begin(), end.Events.end());
    EXPECT_EQ(owner.Events, expected);
    EXPECT_EQ(owner.Data, "VER 0 MSNP8 CVR0\r\n" + end.Delivered);
    EXPECT_FALSE(socket.Connected());
    std::vector<TSeenRequest> requests = gateway.Requests();
    ASSERT_EQ(requests.size(), end.Requests);
    if (end.Requests > 2) {
      EXPECT_EQ(requests.back().Body, "OUT\r\n");
    }
    ASSERT_FALSE(owner.Notes.empty());
    EXPECT_EQ(owner.Notes.back(), "Gateway session closed: " + end.Note);
  }
}

TEST(GatewaySocket, AConnectionEndedAfterEachAnswerIsReplacedAndARequestItLostGoesOnceMore) {
  // Like a proxy that closes after every answer; and once, a kept connection closed under a
  // request before any of its answer.
  TScriptedGateway gateway([](const TSeenRequest& request, int index) -> TScriptedAnswer {
    if (index == 0) return {GatewayAnswer("7", "VER 0 MSNP8 CVR0\r\n"), true};
    if (index == 1) return {GatewayAnswer("7", "CVR 1 y\r\n")};
    if (index == 2) return {"", true};
    return {GatewayAnswer("7", request.Body == "USR 2 x\r\n" ? "USR 2 y\r\n" : "")};
  });
  TCommandSocket socket(TGatewayServer::Notification);
  TSocketOwner owner(socket);
  owner.Replies = {{"VER 0 MSNP8 CVR0\r\n", "CVR 1 x\r\n"}, {"CVR 1 y\r\n", "USR 2 x\r\n"}};
  OpenThroughGateway(socket, gateway.Port());
  ASSERT_TRUE(RunLoopUntil([&] { return owner.Data.find("USR 2 y") != std::string::npos; }));
  EXPECT_EQ(owner.Events, (Strings{"connecting", "connect", "read"}));
  std::vector<TSeenRequest> requests = gateway.Requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[1].Connection, 2);
  EXPECT_EQ(requests[2].Body, "USR 2 x\r\n");
  EXPECT_EQ(requests[3].Body, "USR 2 x\r\n");
  EXPECT_EQ(requests[3].Connection, 3);
  socket.Close();
  ASSERT_TRUE(FarewellsDone());
}

TEST(GatewaySocket, ThroughAnHttpProxyEveryRequestNamesTheGatewayAndTheAddressItsAnswersGive) {
  // The scripted peer plays the proxy; the gateway's name is never looked up here.
  TScriptedGateway proxy([](const TSeenRequest&, int index) -> TScriptedAnswer {
    if (index == 0) return {"HTTP/1.1 200 OK\r\nX-MSN-Messenger: SessionID=5; GW-IP=10.9.8.7\r\nContent-Length: 8\r\n\r\nUSR 0 OK"};
    return {GatewayAnswer("5", "")};
  });
  TCommandSocket socket(TGatewayServer::Switchboard);
  TSocketOwner owner(socket, "USR 0 a@b 1.2\r\n");
  socket.Address = "10.0.0.5";
  socket.Port = 1864;
  socket.Proxy = {TProxyClientSocket::ProxyHttp, "127.0.0.1", proxy.Port()};
  socket.Gateway = {"gateway.example", 8080, TGatewayUse::Always, 5000};
  socket.Open();
  ASSERT_TRUE(proxy.WaitForRequests(2));
  socket.Close();
  ASSERT_TRUE(FarewellsDone());
  std::vector<TSeenRequest> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Line,
            "POST http://gateway.example:8080/gateway/gateway.dll?Action=open&Server=SB&IP=10.0.0.5:1864 HTTP/1.1");
  EXPECT_NE(requests[0].Head.find("\r\nHost: gateway.example:8080\r\nProxy-Connection: Keep-Alive\r\n"), std::string::npos);
  EXPECT_EQ(requests[1].Line, "POST http://10.9.8.7:8080/gateway/gateway.dll?Action=poll&SessionID=5 HTTP/1.1");
  EXPECT_EQ(requests[2].Body, "OUT\r\n");
  for (const TSeenRequest& request : requests) EXPECT_EQ(request.Connection, 1);
}

TEST(GatewaySocket, TheGatewayTakesOverOnlyFromADirectConnectionThatFails) {
  TScriptedGateway gateway([](const TSeenRequest&, int) -> TScriptedAnswer { return {GatewayAnswer("9", "")}; });
  const std::uint16_t refused = UnusedPort();
  for (TGatewayUse use : {TGatewayUse::AfterDirectFails, TGatewayUse::Never}) {
    SCOPED_TRACE(static_cast<int>(use));
    TCommandSocket socket(TGatewayServer::Notification);
    TSocketOwner owner(socket);
    socket.Address = "127.0.0.1";
    socket.Port = refused;
    socket.Gateway = {"127.0.0.1", gateway.Port(), use, 5000};
    socket.Open();
    ASSERT_TRUE(RunLoopUntil([&] { return owner.Events.size() >= (use == TGatewayUse::Never ? 2u : 3u); }));
    if (use == TGatewayUse::Never) {
      EXPECT_EQ(owner.Events, (Strings{"connecting", "error 3 10061"}));
      EXPECT_FALSE(socket.ThroughGateway());
      continue;
    }
    EXPECT_EQ(owner.Events, (Strings{"connecting", "connecting", "connect"}));
    EXPECT_TRUE(socket.ThroughGateway());
    ASSERT_TRUE(gateway.WaitForRequests(1));
    EXPECT_EQ(QueryOf(gateway.Requests()[0]), "Action=open&Server=NS&IP=127.0.0.1:" + std::to_string(refused));
    ASSERT_FALSE(owner.Notes.empty());
    EXPECT_EQ(owner.Notes[0], "Direct connection failed (Socket Error #10061), trying the gateway");
    socket.Close();
  }
  ASSERT_TRUE(FarewellsDone());
  EXPECT_EQ(gateway.RequestCount(), 2u);  // the opening request and the last OUT, of the first only

  // A direct connection that stands keeps the gateway out.
  ScriptedPeer server;
  server.Run([](PeerStream& peer) { peer.SeesEnd(); });
  TCommandSocket socket(TGatewayServer::Notification);
  TSocketOwner owner(socket);
  socket.Address = "127.0.0.1";
  socket.Port = server.Port();
  socket.Gateway = {"127.0.0.1", gateway.Port(), TGatewayUse::AfterDirectFails, 5000};
  socket.Open();
  ASSERT_TRUE(RunLoopUntil([&] { return owner.Events.size() >= 2; }));
  EXPECT_EQ(owner.Events, (Strings{"connecting", "connect"}));
  EXPECT_FALSE(socket.ThroughGateway());
  socket.Close();
}

}  // namespace
