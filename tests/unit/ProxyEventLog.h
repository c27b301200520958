// Records what a TProxyClientSocket tells its owner, in order.
#pragma once

#include "support/ProxyClientSocket.h"

#include <algorithm>
#include <string>
#include <vector>

namespace testing_support {

// Installs all five handlers in the constructor, each a lambda holding this pointer, so the log
// must stay where it was built and outlive the socket's last event. A copy would not be written
// to, since the handlers keep filling the original.
struct ProxyEventLog {
  std::vector<std::string> events;  // consecutive reads are one "read"
  std::string data;                 // every byte the owner received

  explicit ProxyEventLog(TProxyClientSocket& socket) {
    socket.OnConnecting = [this](platform::SocketConnection&) { events.push_back("connecting"); };
    socket.OnConnect = [this](platform::SocketConnection&) { events.push_back("connect"); };
    socket.OnRead = [this](platform::SocketConnection& connection) {
      data += connection.ReceiveText();
      // TCP may deliver the same bytes in one piece or in ten, so repeats collapse and a test can
      // expect exactly one "read".
      if (events.empty() || events.back() != "read") events.push_back("read");
    };
    socket.OnDisconnect = [this](platform::SocketConnection&) { events.push_back("disconnect"); };
    socket.OnError = [this](platform::SocketConnection&, platform::SocketErrorPhase phase, int& code) {
      events.push_back("error " + std::to_string(phase) + " " + std::to_string(code));
      code = 0;
    };
  }

  bool Saw(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  bool Ended() const {
    // A prefix test, because an error entry also carries its phase and code.
    return std::any_of(events.begin(), events.end(),
                       [](const std::string& e) { return e == "disconnect" || e.rfind("error", 0) == 0; });
  }
};

}  // namespace testing_support
