/*
 * Runs a scripted proxy on threads: one accepts, and each connection gets its own, which serves
 * one step and then closes the client. Waits for input are cut into slices of kSliceMs so that the
 * threads notice stopping_, which the destructor sets before joining them. For a tunnel, Serve
 * reads the request, TunnelTo connects to the target and Pipe passes the bytes.
 */
#include "ScriptedProxy.h"

#include <cstdlib>

#include "LoopbackSockets.h"

namespace testing_server {

using namespace loopback;

namespace {

constexpr int kSliceMs = 50;  // how often the threads look whether the proxy is stopping

// The port that "CONNECT host:port HTTP/1.1" names; 0 when there is none.
int TargetPort(const std::string& requestLine) {
  size_t end = requestLine.rfind(' ');
  // For "CONNECT host:443 HTTP/1.1" the last blank is at 16 and the last colon before it at 12,
  // leaving "443".
  size_t colon = requestLine.rfind(':', end);
  if (requestLine.rfind("CONNECT ", 0) != 0 || end == std::string::npos || colon == std::string::npos) return 0;
  return std::atoi(requestLine.substr(colon + 1, end - colon - 1).c_str());
}

// Passes the bytes both ways until either side ends or stopping is set.
void Pipe(std::intptr_t a, std::intptr_t b, const std::atomic<bool>& stopping) {
  char buffer[65536];
  while (!stopping) {
    int which = FirstReadable({a, b}, kSliceMs);
    if (which < 0) continue;
    std::intptr_t from = which == 0 ? a : b, to = which == 0 ? b : a;
    int n = static_cast<int>(recv(Native(from), buffer, sizeof buffer, 0));
    if (n <= 0 || !SendAll(to, std::string_view(buffer, static_cast<size_t>(n)))) return;
  }
}

// Connects to 127.0.0.1 at port, sends reply to the client (if any) and passes the bytes.
void TunnelTo(int port, std::intptr_t client, std::string_view reply, const std::atomic<bool>& stopping) {
  // Connecting comes before the reply, so 200 is sent only for a target that was reached.
  std::intptr_t target = port == 0 ? kNone : Connect(port);
  if (target == kNone) {
    // An empty reply means plain forwarding: the client gets no HTTP and just sees the connection
    // close.
    if (!reply.empty()) SendAll(client, "HTTP/1.0 502 Bad Gateway\r\n\r\n");
    return;
  }
  if (SendAll(client, reply)) Pipe(client, target, stopping);
  CloseSocket(Native(target));
}

}  // namespace

ScriptedProxy::ScriptedProxy(std::vector<ProxyStep> script, int port, int forwardPort)
    : ScriptedProxy(std::move(script), kNone, port, forwardPort) {}

ScriptedProxy::ScriptedProxy(std::vector<ProxyStep> script, RefusingLoopbackPort& port, int forwardPort)
    : ScriptedProxy(std::move(script), port.Release(), 0, forwardPort) {}

ScriptedProxy::ScriptedProxy(std::vector<ProxyStep> script, std::intptr_t bound, int port, int forwardPort)
    : script_(std::move(script)), forwardPort_(forwardPort), listener_(kNone) {
  if (!SocketsReady() || script_.empty()) {
    // Release has already given this socket up, so nobody else would close it.
    if (bound != kNone) CloseSocket(Native(bound));
    return;
  }
  Socket s = bound != kNone ? Native(bound) : ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(port);
  AddressSize size = sizeof address;
  // A socket taken over is bound already; listen alone turns its refusals into connections.
  if ((bound == kNone && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) || listen(s, 8) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    CloseSocket(s);
    return;
  }
  // Set before the thread starts, since Accept reads listener_. After a failure port_ stays 0 and
  // Listening() false.
  listener_ = Stored(s);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

ScriptedProxy::~ScriptedProxy() {
  stopping_ = true;
  // The listener is closed after this join, so Accept cannot use a descriptor that is closed or
  // already reused.
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ != kNone) CloseSocket(Native(listener_));
  // No thread is added once the acceptor has ended.
  for (std::thread& connection : connections_) connection.join();
}

std::vector<std::string> ScriptedProxy::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedProxy::Accept() {
  for (size_t accepted = 0; !stopping_;) {
    if (!Readable(listener_, kSliceMs)) continue;
    std::intptr_t client = Stored(accept(Native(listener_), nullptr, nullptr));
    if (client == kNone) continue;
    // With a script of two steps, connections 0 and 1 take steps 0 and 1, and later ones step 1
    // again.
    ProxyStep step = script_[accepted < script_.size() ? accepted : script_.size() - 1];
    ++accepted;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client, step] {
      Serve(client, step);
      CloseSocket(Native(client));
    });
  }
}

void ScriptedProxy::Serve(std::intptr_t client, ProxyStep step) {
  // Nothing may be read before this, or forwardPort would miss the first bytes.
  if (step == ProxyStep::Forward) return TunnelTo(forwardPort_, client, {}, stopping_);
  // The request, up to the empty line that ends it.
  std::string head;
  char byte;
  // One byte at a time, so that what follows the empty line stays in the socket for Pipe. The size
  // is tested first because head.size() - 4 would wrap on a shorter head.
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
    if (stopping_) return;
    if (!Readable(client, kSliceMs)) continue;
    if (recv(Native(client), &byte, 1, 0) != 1) return;
    head += byte;
  }
  std::string requestLine = head.substr(0, head.find("\r\n"));
  {
    // The lock ends with this block; held through a tunnel it would block Requests() and Accept.
    std::lock_guard lock(mutex_);
    requests_.push_back(requestLine);
  }
  switch (step) {
    case ProxyStep::Tunnel:
      return TunnelTo(TargetPort(requestLine), client, "HTTP/1.0 200 Connection established\r\n\r\n", stopping_);
    case ProxyStep::StallAfterStatusLine:
      SendAll(client, "HTTP/1.0 200 Connection established\r\n");
      // Until the client gives up.
      while (!stopping_) {
        // What the client sends is read and dropped, so that its hang-up gets noticed.
        if (!Readable(client, kSliceMs)) continue;
        if (recv(Native(client), &byte, 1, 0) <= 0) return;
      }
      return;
    case ProxyStep::CloseOnRequest:
    case ProxyStep::Forward:
      return;
  }
}

}  // namespace testing_server
