// An HTTP CONNECT proxy on loopback for fault tests, on threads of its own: each connection it
// accepts takes the next step of its script, and every connection after the script's end takes
// the last step. Tunnels lead to 127.0.0.1 only, whatever host the request names.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackConnection.h"

namespace testing_server {

enum class ProxyStep {
  Tunnel,               // answers 200 and passes the bytes both ways
  CloseOnRequest,       // reads the request and hangs up
  StallAfterStatusLine, // reads the request, sends "HTTP/1.0 200 ..." without the empty line, then nothing
  Forward,              // no proxy at all: passes the bytes to forwardPort from the first byte on
};

class ScriptedProxy {
 public:
  // Listens on 127.0.0.1 at port (0: any free port).
  explicit ScriptedProxy(std::vector<ProxyStep> script, int port = 0, int forwardPort = 0);
  // Listens on the port that refused connections until now.
  ScriptedProxy(std::vector<ProxyStep> script, RefusingLoopbackPort& port, int forwardPort);
  // Stops listening, ends every connection and waits for its threads.
  ~ScriptedProxy();
  ScriptedProxy(const ScriptedProxy&) = delete;
  ScriptedProxy& operator=(const ScriptedProxy&) = delete;

  bool Listening() const { return port_ != 0; }
  int Port() const { return port_; }
  // The request lines of the CONNECT requests so far, in order.
  std::vector<std::string> Requests() const;

 private:
  ScriptedProxy(std::vector<ProxyStep> script, std::intptr_t bound, int port, int forwardPort);
  void Accept();
  void Serve(std::intptr_t client, ProxyStep step);

  std::vector<ProxyStep> script_;
  int forwardPort_;
  std::intptr_t listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;  // guards what follows
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace testing_server
