// The stream side shared by client and server sockets: the send queue (locked, since a second
// thread may send), receiving, and the loop watch of an established connection.
#pragma once

#include "platform/Socket.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class SocketConnection::Impl : public std::enable_shared_from_this<SocketConnection::Impl> {
 public:
  // Raised on the main thread while a connection is attached. After closedByPeer or failed the
  // owner is expected to Detach.
  std::function<void()> readable;
  std::function<void()> closedByPeer;
  std::function<void(SocketErrorPhase phase, int code)> failed;

  Impl();
  ~Impl();

  // Main thread. Takes over the connected, non-blocking fd and starts watching it.
  void Attach(int fd);
  // Main thread. Hands what it can of the queue to the system, then closes the fd; silent.
  void Detach();
  bool Attached() const;

  bool Send(const char* data, std::size_t size);
  std::size_t Pending() const;
  std::string ReceiveAll();
  int Receive(void* buffer, int size);
  void Unread(std::string_view bytes);

 private:
  static void FdReady(void* context, int fd, int events);
  void HandleEvents(int events);
  void HandleReadable(int events, unsigned generation);
  // True while the connection attached at generation is still the attached one.
  bool Current(unsigned generation) const;
  // Main thread: the loop watches for reading while armed and for writing while bytes wait.
  void Rewatch();
  // Holding mutex_: hands queued bytes to the system until it would block. False on an error
  // (recorded in sendError_).
  bool FlushLocked();
  void RequestRewatch(std::unique_lock<std::mutex>& lock);
  void NoteReceiveCall();

  std::thread::id mainThread_;
  mutable std::mutex mutex_;
  int fd_ = -1;                 // written on the main thread under mutex_
  unsigned generation_ = 0;     // counts attaches and detaches, so a reused fd number is told apart
  std::string queue_;           // unsent bytes from queueOffset_ on
  std::size_t queueOffset_ = 0;
  int sendError_ = 0;
  bool writeWatched_ = false;
  bool rewatchPosted_ = false;
  // Main thread only.
  bool readArmed_ = true;
  bool receivedInHandler_ = false;
  std::string unread_;
};

}  // namespace platform
