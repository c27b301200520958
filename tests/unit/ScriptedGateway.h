// A messenger gateway (or an HTTP proxy in front of one) on loopback that a test scripts: every
// request it reads whole is handed to the test's answer function, which says what goes back and
// whether the connection then ends. One thread per connection; the answer function is called
// under a lock, one request at a time. Plain blocking sockets, on both systems.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPeer.h"

namespace testing_support {

struct TSeenRequest {
  int Connection = 0;  // the connections numbered from 1 in the order accepted
  std::string Line;    // the request line
  std::string Head;    // every line of the head, the request line included, with their CR LF
  std::string Body;
};

struct TScriptedAnswer {
  std::string Bytes;       // written as they are
  bool Close = false;      // the connection ends after them
  int DelayMs = 0;         // before they go
};

// "HTTP/1.1 200 OK" with "X-MSN-Messenger: SessionID=<id>; GW-IP=127.0.0.1" and fields after it,
// and body.
std::string GatewayAnswer(const std::string& sessionId, const std::string& body, const std::string& moreFields = "");

class TScriptedGateway {
 public:
  using Answer = std::function<TScriptedAnswer(const TSeenRequest& request, int index)>;

  explicit TScriptedGateway(Answer answer);
  // Ends every connection and waits for the threads.
  ~TScriptedGateway();
  TScriptedGateway(const TScriptedGateway&) = delete;
  TScriptedGateway& operator=(const TScriptedGateway&) = delete;

  std::uint16_t Port() const { return Port_; }
  std::vector<TSeenRequest> Requests() const;
  std::size_t RequestCount() const;
  // Runs the loop until count requests have come; true then.
  bool WaitForRequests(std::size_t count, int timeoutMs = 5000) const;

 private:
  void Accept();
  void Serve(PeerSocket fd, int number);
  void ServeRequests(PeerStream& stream, int number);

  Answer Answer_;
  PeerSocket Listener_;
  std::uint16_t Port_ = 0;
  std::atomic<bool> Stopping_{false};
  std::mutex AnswerMutex_;    // one call of Answer_ at a time
  mutable std::mutex Mutex_;  // guards what follows
  std::vector<TSeenRequest> Requests_;
  std::vector<PeerSocket> Open_;
  std::vector<std::thread> Threads_;
  std::thread Acceptor_;
};

}  // namespace testing_support
