// The stream side shared by client and server sockets: the send queue (locked, since a second
// thread may send), receiving, and attaching a connected socket. Each system derives the
// readiness handling of an attached socket, which is where the loops differ.
#pragma once

#include "platform/Socket.h"
#include "platform/common/SocketSystem.h"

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

  virtual ~Impl();

  // Main thread. Takes over the connected socket and starts watching it. False (the socket
  // closed, with the code in code) when the system refuses to watch it.
  bool Attach(net::SocketHandle handle, int& code);
  // Main thread. Hands what it can of the queue to the system, then closes the socket; silent.
  void Detach();
  bool Attached() const;

  bool Send(const char* data, std::size_t size);
  std::size_t Pending() const;
  bool WaitUntilSent(int timeoutMs);
  std::string ReceiveAll();
  int Receive(void* buffer, int size);
  void Unread(std::string_view bytes);

 protected:
  // Main thread, the socket just attached: starts its readiness watch. False with the code when
  // the system refuses.
  virtual bool StartWatch(int& code) = 0;
  // Holding mutex_ (any thread): bytes wait in the queue for the system to take them.
  virtual void SendQueuedLocked(std::unique_lock<std::mutex>& lock) = 0;
  // Holding mutex_ (any thread): a send failed (sendError_ holds the code); the failure must be
  // told from the loop.
  virtual void SendFailedLocked(std::unique_lock<std::mutex>& lock) = 0;
  // Main thread: the reader has called a receive.
  virtual void ReceiveCalled() {}

  // True while the connection attached at generation is still the attached one.
  bool Current(unsigned generation) const;
  // Holding mutex_: hands queued bytes to the system until it would block. False on an error
  // (recorded in sendError_).
  bool FlushLocked();

  mutable std::mutex mutex_;
  net::SocketHandle handle_ = net::kNoSocket;  // written on the main thread under mutex_
  unsigned generation_ = 0;  // counts attaches and detaches, so a reused handle is told apart
  std::string queue_;        // unsent bytes from queueOffset_ on
  std::size_t queueOffset_ = 0;
  int sendError_ = 0;
  // Main thread only.
  bool receivedInHandler_ = false;
  bool receiveFilled_ = false;  // the last receive gave all it was asked for: more may wait
  std::string unread_;
};

// The system's kind of stream.
std::shared_ptr<SocketConnection::Impl> NewSocketStream();

}  // namespace platform
