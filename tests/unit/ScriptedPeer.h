// A server on loopback that a test scripts byte by byte, and a recorder of a connection's events.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoopHelpers.h"
#include "notification/MsnConnection.h"

// Raw sockets with TCP_NODELAY, so that each Send reaches the client as one read at once (the
// platform's sockets keep Nagle's delay, which would merge or hold back small pieces).
class TScriptedPeer {
 public:
  TScriptedPeer();
  ~TScriptedPeer();
  TScriptedPeer(const TScriptedPeer&) = delete;
  TScriptedPeer& operator=(const TScriptedPeer&) = delete;

  std::uint16_t Port() const { return Port_; }
  // Sends the bytes and lets the client read and handle them before returning.
  void Send(std::string_view bytes);
  // Runs the loop until the client has sent text; true then.
  bool WaitFor(std::string_view text) {
    return RunLoopUntil([&] { return Received.find(text) != std::string::npos; });
  }
  // Closes the client's connection (and stops listening), then lets the client handle it.
  void Hangup();

  std::string Received;  // everything the client sent
  bool ClientGone = false;

 private:
  static void ListenReady(void* context, int fd, int events);
  static void ClientReady(void* context, int fd, int events);

  int Listener_ = -1;
  int Client_ = -1;
  std::uint16_t Port_ = 0;
};

// Every event of a connection as one line of text, in order; log lines apart.
struct TEventRecorder {
  explicit TEventRecorder(TMsnConnection& c);
  std::vector<std::string> Events;
  std::vector<std::string> Log;
  std::string AllLog() const;
};
