// A connection through the messenger's gateway as a whole: a TCommandSocket opens a session with
// its first command and meets the gateway's bytes from the input, cut into arrivals, over as many
// connections as it dials, with time passing between them (polls and time-outs fall due), and
// perhaps the gateway hanging up.
// Input: a mode byte (bit 0: through an HTTP proxy; bit 1: the connection is closed at the end,
// which sends a last OUT; bit 2: the gateway hangs up at the end; bits 3-7: how often time
// passes), a byte that cuts the stream into arrivals, the stream.
// Properties: every request is a POST to gateway.dll, in absolute form through a proxy, whose
// Content-Length is that of its body and whose body is whole commands written by the owner (the
// first one opens the session); through a proxy every connection goes to the proxy; the owner
// hears of the connection at most once, of reads and of its end only after it and of its end
// once, and reads no more than the gateway sent; once the owner and its last OUT are gone every
// connection and timer is closed.
// libFuzzer flags: -max_len=20000
#include <algorithm>
#include <string>
#include <string_view>

#include "framing/CommandSocket.h"
#include "support/GatewayFarewell.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/FuzzPlatform.h"

namespace {

const std::string kFirst = "VER 0 MSNP8 CVR0\r\n";
const std::string kLater = "CVR 1 x\r\n";
const std::string kOut = "OUT\r\n";

// Checks the requests written on one connection, without the reader under test.
void CheckRequests(std::string_view written, bool throughProxy, bool& opened) {
  while (!written.empty()) {
    std::size_t headEnd = written.find("\r\n\r\n");
    Require(headEnd != std::string_view::npos, "a request is written whole");
    std::string_view head = written.substr(0, headEnd + 2);
    std::string_view line = head.substr(0, head.find("\r\n"));
    // Through the proxy the gateway is named, the configured one or the address an answer gave.
    std::string_view target = line.substr(0, line.find('?') + 1);
    if (throughProxy) {
      Require(target.substr(0, 12) == "POST http://", "through the proxy a request names the gateway");
      target.remove_prefix(std::min(target.size(), target.find('/', 12)));
    } else {
      target.remove_prefix(std::min<std::size_t>(5, target.size()));
    }
    Require(target == "/gateway/gateway.dll?", "every request goes to gateway.dll");
    Require(line.substr(line.size() - 9) == " HTTP/1.1", "the request line is whole");
    std::size_t at = head.find("\r\nContent-Length: ");
    Require(at != std::string_view::npos, "a request states its length");
    std::size_t length = std::stoul(std::string(head.substr(at + 18)));
    std::string_view body = written.substr(headEnd + 4, length);
    Require(body.size() == length, "the body is as long as stated");
    bool opening = line.find("?Action=open&Server=NS&IP=10.0.0.1 ") != std::string_view::npos;
    Require(opening == !opened, "the first request, and only it, opens the session");
    if (opening) Require(body == kFirst, "the session opens with the first command");
    opened = true;
    std::string_view rest = body;
    while (!rest.empty()) {
      std::string_view command = rest.substr(0, rest.find("\r\n") + 2);
      Require(command == kFirst || command == kLater || command == kOut, "the body is whole commands written");
      rest.remove_prefix(command.size());
    }
    written.remove_prefix(headEnd + 4 + length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::uint8_t mode = input.Byte();
  std::uint8_t cuts = input.Byte();
  std::string_view stream = input.Rest();
  const bool throughProxy = mode & 1;
  const unsigned timeEvery = 1 + (mode >> 3);

  fuzz::TPlatformRun run;
  std::string owner;
  bool connected = false, ended = false, opened = false;
  {
    TCommandSocket socket(TGatewayServer::Notification);
    socket.Address = "10.0.0.1";
    socket.Port = 1863;
    if (throughProxy) socket.Proxy = {TProxyClientSocket::ProxyHttp, "127.0.0.1", 3128};
    socket.Gateway = {throughProxy ? "gateway.example" : "127.0.0.2", 8080, TGatewayUse::Always, 30000};
    socket.OnConnect = [&] {
      Require(!connected, "the connection is told once");
      connected = true;
      socket.Send(kFirst);
    };
    socket.OnRead = [&] {
      Require(connected && !ended, "reads come after the connection, before its end");
      owner += socket.Receive();
      socket.Send(kLater);
    };
    socket.OnDisconnect = [&] {
      Require(connected && !ended, "the end comes once, after the connection");
      ended = true;
    };
    socket.OnError = [&](platform::SocketErrorPhase, int& code) { code = 0; };
    socket.Open();
    fuzz::Settle();

    fuzz::TArrivals arrivals(stream, cuts);
    unsigned count = 0;
    for (std::string_view arrival; arrivals.Next(arrival);) {
      if (!fuzz::Dialled().empty()) fuzz::Deliver(fuzz::Dialled().size() - 1, arrival);
      if (++count % timeEvery == 0) fuzz::TimePasses();
    }
    if ((mode & 4) && !fuzz::Dialled().empty()) fuzz::Hangup(fuzz::Dialled().size() - 1);
    if (mode & 2) socket.Close();
    fuzz::Settle();
    for (std::size_t peer = 0; peer < fuzz::Dialled().size(); ++peer) {
      // Directly, the gateway or the address its answers name; through the proxy, only the proxy.
      if (throughProxy)
        Require(fuzz::Dialled()[peer].Address == "127.0.0.1" && fuzz::Dialled()[peer].Port == 3128,
                "through a proxy every connection goes to the proxy");
      CheckRequests(fuzz::Take(peer), throughProxy, opened);
    }
    Require(owner.size() <= stream.size(), "the owner reads no more than the gateway sent");
  }
  // A last OUT still under way has nobody to answer it here.
  DropGatewayFarewells();
  return 0;
}
