/*
 * Drives TProxyClientSocket over real loopback connections against a scripted peer that runs in
 * its own thread. The socket does its work while the test runs the event loop, and ProxyEventLog
 * keeps the order of its events and the data received. Most tests set the public fields, call
 * Open, run the loop until an event shows up and compare the whole event list, so an extra or
 * repeated event fails too. Values the peer's thread writes are read after Join.
 */
#include "support/ProxyClientSocket.h"

#include "LoopbackPeer.h"
#include "ProxyEventLog.h"

#include <gtest/gtest.h>

#include <vector>

using namespace testing_support;
using Strings = std::vector<std::string>;

namespace {

// Takes a list of numbers because protocol messages hold zero bytes, which would end a plain
// string literal.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

const std::string kHttpConnect10001 =
    "CONNECT 10.0.0.1:1863 HTTP/1.1\r\nHost: 10.0.0.1:1863\r\nConnection: Keep-Alive\r\n\r\n";
// SOCKS version 5, one method offered, and that method is 0, no authentication.
const std::string kSocks5Greeting = Bytes({5, 1, 0});
// Address type 3 is a name with its length in front, here 5 for "relay". The port follows high
// byte first: 0x07 0x47 is 7*256 + 71 = 1863.
const std::string kSocks5ConnectRelay = Bytes({5, 1, 0, 3, 5, 'r', 'e', 'l', 'a', 'y', 0x07, 0x47});

// One exchange of a scripted proxy: the request it must receive, then its answer. An answer
// ending in the marker kHangUp is followed by closing the connection.
struct Exchange {
  // The peer reads exactly this many bytes, so the length matters as much as the content.
  std::string request;
  std::string reply;
};
const std::string kHangUp = "<hang up>";

struct HandshakeCase {
  const char* name;
  std::uint8_t proxyType;
  std::string host;
  std::string address;
  // Left empty when the socket must fail before it sends the proxy anything.
  std::vector<Exchange> script;
  int code;  // 0: the tunnel stands
};

std::vector<HandshakeCase> HandshakeCases() {
  // SOCKS4 connect: version, command, port, four address bytes, then a zero that ends an empty
  // user name.
  const std::string socks4To10123 = Bytes({4, 1, 0x07, 0x47, 10, 1, 2, 3, 0});
  const std::string granted4 = Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0});
  // The reply is 10 bytes long with an IPv4 address; a bound name changes the length, which
  // another case covers.
  const std::string bound5 = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x12, 0x34});
  // Codes are a base plus what the proxy said: HTTP 407 gives 1000 + 407, SOCKS4 0x5B gives 4000 +
  // 91, SOCKS5 method 0xFF gives 5200 + 255, login status 1 gives 5300 + 1 and connect reply 5
  // gives 5400 + 5. The bare base stands for a reply that is cut short or malformed. 11001 means
  // the target cannot be sent, such as a 256-character name whose length does not fit one byte. A
  // 407 is final at its status line, but a 200 needs the empty line as well.
  return {
      {"http 200", 1, "", "10.0.0.1", {{kHttpConnect10001, "HTTP/1.0 200 Connection established\r\nProxy-agent: t\r\n\r\n"}}, 0},
      {"http 407", 1, "", "10.0.0.1", {{kHttpConnect10001, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}}, 1407},
      {"http without status line", 1, "", "10.0.0.1", {{kHttpConnect10001, "SSH-2.0-x\r\n\r\n"}}, 1000},
      {"http hang-up", 1, "", "10.0.0.1", {{kHttpConnect10001, "HTTP/1.1 200" + kHangUp}}, 1000},
      {"http 407 status line, then hang-up", 1, "", "10.0.0.1",
       {{kHttpConnect10001, "HTTP/1.1 407 Proxy Authentication Required\r\n" + kHangUp}}, 1407},
      {"http 200 status line, then hang-up", 1, "", "10.0.0.1",
       {{kHttpConnect10001, "HTTP/1.0 200 Connection established\r\n" + kHangUp}}, 1000},
      {"http by host name", 1, "relay", "10.0.0.1",
       {{"CONNECT relay:1863 HTTP/1.1\r\nHost: relay:1863\r\nConnection: Keep-Alive\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"}}, 0},
      {"http target with a line break", 1, "", "10.0.0.1\nX-A: b", {}, 11001},
      {"http target with a space", 1, "relay x", "", {}, 11001},
      {"socks4 granted", 2, "", "10.1.2.3", {{socks4To10123, granted4}}, 0},
      {"socks4 rejected", 2, "", "10.1.2.3", {{socks4To10123, Bytes({0, 0x5B, 0, 0, 0, 0, 0, 0})}}, 4091},
      {"socks4 bad version", 2, "", "10.1.2.3", {{socks4To10123, Bytes({4, 0x5A})}}, 4000},
      {"socks4 one byte", 2, "", "10.1.2.3", {{socks4To10123, Bytes({0}) + kHangUp}}, 4000},
      {"socks4 resolves host", 2, "localhost", "", {{Bytes({4, 1, 0x07, 0x47, 127, 0, 0, 1, 0}), granted4}}, 0},
      {"socks4 without address", 2, "", "", {}, 11001},
      {"socks5 granted", 3, "relay", "", {{kSocks5Greeting, Bytes({5, 0})}, {kSocks5ConnectRelay, bound5}}, 0},
      {"socks5 by address", 3, "", "10.1.2.3",
       {{kSocks5Greeting, Bytes({5, 0})}, {Bytes({5, 1, 0, 1, 10, 1, 2, 3, 0x07, 0x47}), bound5}}, 0},
      {"socks5 bound by name", 3, "relay", "",
       {{kSocks5Greeting, Bytes({5, 0})}, {kSocks5ConnectRelay, Bytes({5, 0, 0, 3, 2, 'a', 'b', 0, 1})}}, 0},
      {"socks5 empty login", 3, "relay", "",
       {{kSocks5Greeting, Bytes({5, 2})}, {Bytes({1, 0, 0}), Bytes({1, 0})}, {kSocks5ConnectRelay, bound5}}, 0},
      {"socks5 refused", 3, "relay", "", {{kSocks5Greeting, Bytes({5, 0})}, {kSocks5ConnectRelay, Bytes({5, 5})}}, 5405},
      {"socks5 no method", 3, "relay", "", {{kSocks5Greeting, Bytes({5, 0xFF})}}, 5455},
      {"socks5 method hang-up", 3, "relay", "", {{kSocks5Greeting, Bytes({5}) + kHangUp}}, 5200},
      {"socks5 login refused", 3, "relay", "", {{kSocks5Greeting, Bytes({5, 2})}, {Bytes({1, 0, 0}), Bytes({1, 1})}}, 5301},
      {"socks5 login hang-up", 3, "relay", "", {{kSocks5Greeting, Bytes({5, 2})}, {Bytes({1, 0, 0}), Bytes({1}) + kHangUp}}, 5300},
      {"socks5 connect hang-up", 3, "relay", "",
       {{kSocks5Greeting, Bytes({5, 0})}, {kSocks5ConnectRelay, Bytes({5, 0, 0, 1, 127}) + kHangUp}}, 5400},
      {"socks5 bad address type", 3, "relay", "",
       {{kSocks5Greeting, Bytes({5, 0})}, {kSocks5ConnectRelay, Bytes({5, 0, 0, 9, 0, 0, 0, 0, 0, 0})}}, 5400},
      {"socks5 without target", 3, "", "", {{kSocks5Greeting, Bytes({5, 0})}}, 11001},
      {"socks5 name too long", 3, std::string(256, 'h'), "", {{kSocks5Greeting, Bytes({5, 0})}}, 11001},
  };
}

// Runs one case against a scripted proxy. What the tunnel carries afterwards is checked both ways.
void RunHandshake(const HandshakeCase& c, bool split) {
  SCOPED_TRACE(std::string(c.name) + (split ? " (byte by byte)" : ""));
  ScriptedPeer proxy;
  std::vector<std::string> received;
  bool tunnelled = false;
  proxy.Run([&](PeerStream& peer) {
    for (const Exchange& step : c.script) {
      received.push_back(peer.Read(step.request.size()));
      // A wrong request stops the script; it has been stored already, so the comparison at the end
      // of the function shows it.
      if (received.back() != step.request) return;
      // The marker is cut off before sending and only tells the peer to close afterwards.
      bool hangUp = step.reply.size() >= kHangUp.size() &&
                    step.reply.compare(step.reply.size() - kHangUp.size(), kHangUp.size(), kHangUp) == 0;
      std::string reply = hangUp ? step.reply.substr(0, step.reply.size() - kHangUp.size()) : step.reply;
      // The target speaks first, right behind the proxy's reply.
      if (c.code == 0 && &step == &c.script.back()) reply += "WELCOME\r\n";
      // Byte by byte, the socket must keep a partial reply between reads and resume at any point.
      split ? peer.WriteByteByByte(reply) : peer.Write(reply);
      if (hangUp) return;
    }
    // Text sent by the client must arrive right after the handshake bytes, with nothing in
    // between.
    if (c.code == 0) tunnelled = peer.Read(6) == "HELLO\n";
    peer.SeesEnd();
  });

  TProxyClientSocket socket;
  ProxyEventLog log(socket);
  socket.ProxyType = c.proxyType;
  socket.ProxyHost = "127.0.0.1";
  socket.ProxyPort = proxy.Port();
  socket.Host = c.host;
  socket.Address = c.address;
  socket.Port = 1863;
  socket.Open();
  if (c.code == 0) {
    // "WELCOME\r\n" is 9 bytes. Waiting for an end as well keeps a failed handshake from using up
    // the whole time limit.
    ASSERT_TRUE(RunLoopUntil([&] { return log.data.size() >= 9 || log.Ended(); }));
    // One "read" entry is expected even when the greeting comes in pieces.
    EXPECT_EQ(log.events, (Strings{"connecting", "connect", "read"}));
    EXPECT_EQ(log.data, "WELCOME\r\n");
    EXPECT_TRUE(socket.Connected());
    socket.Socket().SendText("HELLO\n");
    RunLoopFor(20);
    socket.Close();
    // The peer's thread sets tunnelled, so it must have finished before the value is checked.
    proxy.Join();
    EXPECT_TRUE(tunnelled);
    EXPECT_EQ(log.events.back(), "disconnect");
  } else {
    ASSERT_TRUE(RunLoopUntil([&] { return log.Ended(); }));
    proxy.Join();
    // Runs the loop a little longer, so that a second error or a late disconnect would still be
    // logged.
    RunLoopFor(20);
    // A failed handshake raises the error alone: no "connect" came before it, so no "disconnect"
    // follows.
    EXPECT_EQ(log.events, (Strings{"connecting", "error 3 " + std::to_string(c.code)}));
    EXPECT_EQ(log.data, "");
    EXPECT_FALSE(socket.Connected());
    EXPECT_FALSE(socket.Socket().Connected());
  }
  // Goes by what was received, so a script that stopped early is compared as far as it got.
  for (std::size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i], c.script[i].request) << "request " << i;
}

}  // namespace

// Each case runs twice, with whole replies and with single bytes, and must end the same way.
TEST(ProxyClientSocket, HandshakesSendExactRequestsAndJudgeReplies) {
  for (const HandshakeCase& c : HandshakeCases()) {
    RunHandshake(c, false);
    RunHandshake(c, true);
  }
}

// Each reply stops short of completing the handshake, so the time limit has to end it. The first
// has 2 of the 8 bytes of a SOCKS4 grant, the second lacks the empty line, the third is empty. The
// last case closes from the owner's side and must raise no error at all.
TEST(ProxyClientSocket, AHandshakeNotDoneInTimeFailsAsATimedOutConnect) {
  struct Case {
    const char* name;
    std::uint8_t proxyType;
    std::string request, reply;  // the reply, short of what completes it
    bool closeEarly;             // the owner closes before the bound instead
  } cases[] = {
      {"socks4 granted, the rest never comes", 2, Bytes({4, 1, 0x07, 0x47, 10, 0, 0, 1, 0}), Bytes({0, 0x5A}), false},
      {"http 200 without its empty line", 1, kHttpConnect10001, "HTTP/1.0 200 Connection established\r\n", false},
      {"socks5 silent", 3, kSocks5Greeting, "", false},
      {"closed by the owner meanwhile", 3, kSocks5Greeting, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer proxy;
    bool requested = false, closed = false;
    proxy.Run([&](PeerStream& peer) {
      requested = peer.Read(c.request.size()) == c.request;
      peer.Write(c.reply);
      // The peer sees the end of the stream only if the socket really closed its side.
      closed = peer.SeesEnd();
    });
    TProxyClientSocket socket;
    ProxyEventLog log(socket);
    socket.HandshakeTimeoutMs = 100;
    socket.ProxyType = c.proxyType;
    socket.ProxyHost = "127.0.0.1";
    socket.ProxyPort = proxy.Port();
    socket.Address = "10.0.0.1";
    socket.Port = 1863;
    socket.Open();
    if (c.closeEarly) {
      ASSERT_TRUE(RunLoopUntil([&] { return log.Saw("connecting"); }));
      // 50 ms is half the limit, so the close comes while the handshake is still waiting.
      RunLoopFor(50);
      socket.Close();
    }
    // Well past the bound: one error at most, however long the loop runs.
    RunLoopFor(400);
    proxy.Join();
    EXPECT_TRUE(requested);
    EXPECT_TRUE(closed);
    // 10060 is the number Winsock gives a connect that timed out. An owner's close before the
    // tunnel stands adds no "disconnect".
    EXPECT_EQ(log.events, c.closeEarly ? Strings{"connecting"} : (Strings{"connecting", "error 3 10060"}));
    EXPECT_FALSE(socket.Connected());
  }
}

// The limit covers the handshake alone; once the tunnel stands, it must not end an idle
// connection.
TEST(ProxyClientSocket, AHandshakeDoneInTimeOutlastsTheBound) {
  ScriptedPeer proxy;
  proxy.Run([](PeerStream& peer) {
    // A SOCKS4 request with an empty user name is 1 + 1 + 2 + 4 + 1 = 9 bytes.
    peer.Read(9);
    peer.Write(Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0}));
    peer.SeesEnd();
  });
  TProxyClientSocket socket;
  ProxyEventLog log(socket);
  // Room enough for the peer's thread to answer on a busy machine; the check runs past it.
  socket.HandshakeTimeoutMs = 1000;
  socket.ProxyType = TProxyClientSocket::ProxySocks4;
  socket.ProxyHost = "127.0.0.1";
  socket.ProxyPort = proxy.Port();
  socket.Address = "10.1.2.3";
  socket.Port = 1863;
  socket.Open();
  ASSERT_TRUE(RunLoopUntil([&] { return log.Saw("connect"); }));
  // 1200 ms passes the 1000 ms limit, so a timer left running would show up as an error in the
  // log.
  RunLoopFor(1200);
  EXPECT_EQ(log.events, (Strings{"connecting", "connect"}));
  EXPECT_TRUE(socket.Connected());
  socket.Close();
}

TEST(ProxyClientSocket, DirectModeSendsNothingOfItsOwn) {
  ScriptedPeer target;
  std::string first;
  target.Run([&](PeerStream& peer) {
    // The first three bytes must be the owner's "abc"; anything the socket sent by itself would
    // take their place.
    first = peer.Read(3);
    peer.Write("pong");
    peer.SeesEnd();
  });
  TProxyClientSocket socket;
  ProxyEventLog log(socket);
  // Assigned after the log is made, and it adds the "connect" entry itself. It also shows that
  // Connected() is already true inside the handler and that sending from there works.
  socket.OnConnect = [&](platform::SocketConnection& connection) {
    log.events.push_back("connect");
    EXPECT_TRUE(socket.Connected());
    connection.SendText("abc");
  };
  socket.Address = "127.0.0.1";
  socket.Port = target.Port();
  socket.Open();
  ASSERT_TRUE(RunLoopUntil([&] { return log.data == "pong"; }));
  socket.Close();
  // A second Close must not raise "disconnect" again.
  socket.Close();
  target.Join();
  EXPECT_EQ(first, "abc");
  EXPECT_EQ(log.events, (Strings{"connecting", "connect", "read", "disconnect"}));
  EXPECT_FALSE(socket.Connected());
}

// Data sent just before the peer closes must be delivered before the disconnect is raised.
TEST(ProxyClientSocket, PeerClosingEndsConnectionOnce) {
  ScriptedPeer target;
  target.Run([](PeerStream& peer) {
    peer.Write("bye");
    peer.Close();
  });
  TProxyClientSocket socket;
  ProxyEventLog log(socket);
  socket.Host = "localhost";  // through the lookup thread
  socket.Port = target.Port();
  socket.Open();
  ASSERT_TRUE(RunLoopUntil([&] { return log.Saw("disconnect"); }));
  // The connection has already ended, so this Close must add no event.
  socket.Close();
  EXPECT_EQ(log.events, (Strings{"connecting", "connect", "read", "disconnect"}));
  EXPECT_EQ(log.data, "bye");
}

// Covers a missing target, a missing proxy host and a proxy type the socket does not know. None of
// them gets as far as "connecting".
TEST(ProxyClientSocket, ImmediateFailuresAreRaisedInsideOpen) {
  struct Case {
    std::uint8_t proxyType;
    std::string address, proxyHost;
    std::string error;
  };
  for (const Case& c : {Case{0, "", "", "error 6 1110"}, Case{1, "10.0.0.1", "", "error 6 1110"},
                        Case{4, "127.0.0.1", "127.0.0.1", "error 3 10043"}}) {
    TProxyClientSocket socket;
    ProxyEventLog log(socket);
    socket.ProxyType = c.proxyType;
    socket.Address = c.address;
    socket.ProxyHost = c.proxyHost;
    socket.Port = socket.ProxyPort = UnusedPort();
    socket.Open();
    // Checked before the loop has run, which proves that Open itself raised the error. The check
    // after the loop shows that it is not raised twice.
    EXPECT_EQ(log.events, Strings{c.error}) << int(c.proxyType);
    RunLoopFor(20);
    EXPECT_EQ(log.events, Strings{c.error}) << int(c.proxyType);
  }
}

TEST(ProxyClientSocket, DialFailuresCarryTheirCodes) {
  struct Case {
    std::uint8_t proxyType;
    std::string host;
    std::string error;
  };
  // Nothing listens here, so a dial to this port is refused.
  std::uint16_t closed = UnusedPort();
  for (const Case& c : {Case{0, "127.0.0.1", "error 3 10061"}, Case{2, "127.0.0.1", "error 3 10061"},
                        Case{0, "nothing.invalid", "error 6 11001"}}) {
    TProxyClientSocket socket;
    ProxyEventLog log(socket);
    socket.ProxyType = c.proxyType;
    // Target and proxy get the same host, so the direct and the SOCKS4 case both dial it.
    socket.Host = socket.ProxyHost = c.host;
    socket.Port = socket.ProxyPort = closed;
    socket.Open();
    ASSERT_TRUE(RunLoopUntil([&] { return log.Ended(); })) << c.host;
    // A failed lookup comes before there is an address to dial, so "connecting" is missing there;
    // a refused dial has it.
    Strings expected = c.error == "error 6 11001" ? Strings{c.error} : Strings{"connecting", c.error};
    EXPECT_EQ(log.events, expected) << c.host;
  }
}

// One socket object goes through a refused and then a granted handshake. Nothing of the first
// reply may be left over, or the second would be misread.
TEST(ProxyClientSocket, ReusableAfterHandshakeFailure) {
  ScriptedPeer refusing, granting;
  refusing.Run([](PeerStream& peer) {
    peer.Read(9);
    // The length is given because the text starts with a zero byte and would otherwise be an empty
    // string. Two bytes are enough for a refusal; a grant is sent with all eight.
    peer.Write(std::string("\x00\x5B", 2));
    peer.SeesEnd();
  });
  granting.Run([](PeerStream& peer) {
    peer.Read(9);
    peer.Write(std::string("\x00\x5A\0\0\0\0\0\0", 8) + "hi");
    peer.SeesEnd();
  });
  TProxyClientSocket socket;
  ProxyEventLog log(socket);
  socket.ProxyType = TProxyClientSocket::ProxySocks4;
  socket.ProxyHost = "127.0.0.1";
  socket.Address = "10.1.2.3";
  socket.Port = 1863;
  socket.ProxyPort = refusing.Port();
  socket.Open();
  ASSERT_TRUE(RunLoopUntil([&] { return log.Ended(); }));
  // The proxy's port is the one setting changed, and no Close is needed between the error and the
  // next Open.
  socket.ProxyPort = granting.Port();
  socket.Open();
  ASSERT_TRUE(RunLoopUntil([&] { return log.data == "hi"; }));
  socket.Close();
  EXPECT_EQ(log.events, (Strings{"connecting", "error 3 4091", "connecting", "connect", "read", "disconnect"}));
}

// Destroying the socket must detach it from a lookup still under way and from a live connection
// without calling its handlers. The events list is declared outside both blocks, so it outlives
// the sockets.
TEST(ProxyClientSocket, FreeingDuringLookupOrConnectionRaisesNothing) {
  ScriptedPeer target;
  target.Run([](PeerStream& peer) { peer.SeesEnd(); });
  std::vector<std::string> events;
  {
    TProxyClientSocket looking;
    looking.OnError = [&](platform::SocketConnection&, platform::SocketErrorPhase, int&) { events.push_back("error"); };
    looking.OnConnecting = [&](platform::SocketConnection&) { events.push_back("connecting"); };
    looking.Host = "localhost";
    looking.Port = target.Port();
    // The block ends without the loop having run, so the socket is gone before a lookup result can
    // be handled.
    looking.Open();
  }
  {
    TProxyClientSocket connected;
    ProxyEventLog log(connected);
    connected.Address = "127.0.0.1";
    connected.Port = target.Port();
    connected.Open();
    ASSERT_TRUE(RunLoopUntil([&] { return log.Saw("connect"); }));
    // Set after the connection stands, so that a disconnect raised by the destructor would land in
    // the outer list.
    connected.OnDisconnect = [&](platform::SocketConnection&) { events.push_back("disconnect"); };
  }
  target.Join();
  // Gives a late lookup result time to reach the loop; a callback kept for the freed socket would
  // run here.
  RunLoopFor(100);
  EXPECT_EQ(events, Strings{});
}
