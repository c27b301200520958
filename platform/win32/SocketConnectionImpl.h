// The stream side shared by client and server sockets: the send queue (locked, since a second
// thread may send), receiving, and the notifications of an established connection.
#pragma once

#include <winsock2.h>

#include "platform/Socket.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class SocketConnection::Impl : public std::enable_shared_from_this<SocketConnection::Impl> {
 public:
  // Raised on the main thread while a connection is attached. After closedByPeer or failed the
  // owner is expected to Detach.
  std::function<void()> readable;
  std::function<void()> closedByPeer;
  std::function<void(SocketErrorPhase phase, int code)> failed;

  ~Impl();

  // Main thread. Takes over the connected socket and routes its notifications here. False (the
  // socket closed, with the code in error) when the system refuses the notifications.
  bool Attach(SOCKET socket, int& error);
  // Main thread. Hands what it can of the queue to the system, then closes the socket; silent.
  void Detach();
  bool Attached() const;

  bool Send(const char* data, std::size_t size);
  std::size_t Pending() const;
  std::string ReceiveAll();
  int Receive(void* buffer, int size);
  void Unread(std::string_view bytes);

 private:
  static void Notified(void* context, int event, int error);
  void HandleEvent(int event, int error);
  void HandleReadable(unsigned generation);
  void HandlePeerClose(unsigned generation);
  bool Current(unsigned generation) const;
  // Holding mutex_: hands queued bytes to the system until it would block. False on an error
  // (recorded in sendError_).
  bool FlushLocked();
  // Holding mutex_: the failure of a send is told from the loop, whichever thread sent.
  void ReportSendErrorLocked();

  mutable std::mutex mutex_;
  SOCKET socket_ = INVALID_SOCKET;  // written on the main thread under mutex_
  unsigned generation_ = 0;         // counts attaches and detaches, so a reused handle is told apart
  std::string queue_;               // unsent bytes from queueOffset_ on
  std::size_t queueOffset_ = 0;
  int sendError_ = 0;
  bool sendErrorPosted_ = false;
  // Main thread only.
  bool receivedInHandler_ = false;
  std::string unread_;
};

}  // namespace platform
