// The thread that sends a file: from TFR on it reads the file through the transfer's FileIO and
// writes it in blocks on the data connection, as fast as the connection takes them, until the
// whole file is out, the connection fails or it is asked to stop.
//
// While it runs it uses the transfer's FileIO, FileHandle, FileSize and Transferred and the
// connection; the transfer owns the thread and destroys it (which stops it and waits for it)
// before it releases any of them. The thread calls no host service but FileIO: its progress goes
// to the main thread through ReportSent.
#pragma once

#include <stop_token>
#include <thread>

#include "platform/Socket.h"

class TMsnFileSession;

class TMsnFileSendThread {
 public:
  // Starts the thread.
  TMsnFileSendThread(TMsnFileSession& session, platform::SocketConnection& socket);
  // Asks the thread to stop and waits until it has ended.
  ~TMsnFileSendThread();
  TMsnFileSendThread(const TMsnFileSendThread&) = delete;
  TMsnFileSendThread& operator=(const TMsnFileSendThread&) = delete;

  TMsnFileSession& Session;
  platform::SocketConnection& Socket;

 private:
  // Blocks handed to the connection in one write: the same bytes on the wire, fewer calls.
  static constexpr std::size_t BlocksPerWrite = 32;

  void Execute(std::stop_token stop);
  // Hands the bytes to the connection and waits until the system has taken them all; false
  // when the connection is gone or a stop is asked for meanwhile.
  bool Write(const void* bytes, std::size_t size, const std::stop_token& stop);

  std::jthread Thread_;  // last, so that it starts once everything above is set
};
