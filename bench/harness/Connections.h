// The notification connection as the benchmarks drive it: the server's bytes handed to its receive
// path in reads of 64 KiB, as the socket hands over a large answer, and a connection taken as
// signed in whose log lines are taken in as a host's log would take them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "notification/MsnConnection.h"

inline void FeedInReads(TMsnConnection& connection, std::string_view bytes) {
  constexpr std::size_t kRead = 64 * 1024;
  for (std::size_t at = 0; at < bytes.size(); at += kRead) connection.HandleReceived(bytes.substr(at, kRead));
}

// FeedInReads as a benchmark times it: never inlined, so that callgrind can count the instructions
// of the timed part alone (bench/instructions.sh).
[[gnu::noinline]] inline void TimedFeed(TMsnConnection& connection, std::string_view bytes) {
  FeedInReads(connection, bytes);
}

struct TLoggedConnection {
  TLoggedConnection() {
    Connection.State = TMsnConnection::StateSignedIn;
    Connection.OnLog = [this](TMsnConnection&, const std::string& line) { Logged += line.size(); };
  }

  TMsnConnection Connection;
  std::size_t Logged = 0;  // bytes of log lines
};
