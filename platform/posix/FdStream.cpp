// The readiness of an attached socket on kivsys's loop: level-triggered fd watches, so reading
// is watched only while the reader keeps up (as FD_READ is told again only after a receive) and
// writing only while bytes wait or a send failure is to be told.
#include "platform/common/SocketStream.h"

#include "SocketErrors.h"
#include "kivsys.h"
#include "platform/MainThread.h"

#include <sys/socket.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace {

constexpr int kReadableAgain = 63;

class FdStream final : public SocketConnection::Impl {
 public:
  FdStream() : mainThread_(std::this_thread::get_id()) {}

 private:
  bool StartWatch(int&) override {
    readArmed_ = true;
    Rewatch();
    return true;
  }

  void SendQueuedLocked(std::unique_lock<std::mutex>& lock) override {
    if (!writeWatched_) RequestRewatch(lock);
  }

  // The write watch fires at once and reports sendError_.
  void SendFailedLocked(std::unique_lock<std::mutex>& lock) override { RequestRewatch(lock); }

  void ReceiveCalled() override {
    if (!readArmed_) {
      readArmed_ = true;
      Rewatch();
    }
  }

  int Fd() const { return static_cast<int>(handle_); }

  void RequestRewatch(std::unique_lock<std::mutex>& lock) {
    if (std::this_thread::get_id() == mainThread_) {
      lock.unlock();
      Rewatch();
      return;
    }
    // The loop may only be touched from the main thread.
    if (rewatchPosted_) return;
    rewatchPosted_ = true;
    PostToMainThread([weak = weak_from_this()] {
      if (auto self = weak.lock()) static_cast<FdStream&>(*self).Rewatch();
    });
  }

  // Main thread: the loop watches for reading while armed and for writing while bytes wait.
  void Rewatch() {
    std::lock_guard lock(mutex_);
    rewatchPosted_ = false;
    if (handle_ == net::kNoSocket) return;
    bool wantWrite = queueOffset_ < queue_.size() || sendError_ != 0;
    int interest = (readArmed_ ? KIVSYS_READ : 0) | (wantWrite ? KIVSYS_WRITE : 0);
    kivsys_watch_fd(Fd(), interest, &FdReady, this);
    writeWatched_ = wantWrite;
  }

  static void FdReady(void* context, int, int events) {
    // Handlers may close or even free the owner; keep this object alive until we are done.
    auto self = static_cast<FdStream*>(context)->shared_from_this();
    static_cast<FdStream&>(*self).HandleEvents(events);
  }

  void HandleEvents(int events) {
    unsigned generation;
    int sendError;
    bool drained = true;
    {
      std::lock_guard lock(mutex_);
      generation = generation_;
      if (sendError_ == 0 && (events & KIVSYS_WRITE)) FlushLocked();
      sendError = sendError_;
      drained = queueOffset_ == queue_.size();
    }
    if (sendError != 0) {
      if (failed) failed(SocketPhaseSend, sendError);
      return;
    }
    if (drained && writeWatched_) Rewatch();
    if (events & (KIVSYS_READ | KIVSYS_ERROR | KIVSYS_HANGUP)) HandleReadable(events, generation);
  }


  void HandleReadable(int events, unsigned generation) {
    if (!Current(generation)) return;
    char probe;
    ssize_t peeked = ::recv(Fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) {
      if (!readArmed_) {
        // The reader left bytes unread and the connection is gone underneath them.
        if ((events & (KIVSYS_ERROR | KIVSYS_HANGUP)) && closedByPeer) closedByPeer();
        return;
      }
      receivedInHandler_ = false;
      if (readable) readable();
      // A reader that takes a buffer at a time, as a file arriving is taken, is told again at once
      // while it fills its buffer, without the loop turning (and the system being asked) for
      // every buffer; up to a bound, so that the loop still runs between.
      for (int again = 0; again < kReadableAgain && receivedInHandler_ && receiveFilled_ && readable &&
                          Current(generation);
           ++again) {
        receivedInHandler_ = false;
        readable();
      }
      // Like FD_READ, readiness is told again only after the reader has received.
      if (Current(generation) && !receivedInHandler_) {
        readArmed_ = false;
        Rewatch();
      }
      return;
    }
    if (peeked == 0) {
      if (closedByPeer) closedByPeer();
      return;
    }
    int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
      if (!(events & KIVSYS_ERROR)) return;
      socklen_t length = sizeof error;
      if (::getsockopt(Fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error == 0) return;
    }
    if (failed) failed(SocketPhaseReceive, SocketErrorFromErrno(error));
  }

  const std::thread::id mainThread_;
  bool writeWatched_ = false;   // under mutex_
  bool rewatchPosted_ = false;  // under mutex_
  bool readArmed_ = true;       // main thread only
};

}  // namespace

std::shared_ptr<SocketConnection::Impl> NewSocketStream() { return std::make_shared<FdStream>(); }

}  // namespace platform
