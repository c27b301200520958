// The notifications of an attached socket under WSAAsyncSelect: FD_READ is told again after each
// receive, FD_WRITE when the system has room again, FD_CLOSE once.
#include <winsock2.h>

#include "platform/common/SocketStream.h"

#include "platform/MainThread.h"
#include "platform/win32/SocketWatch.h"
#include "platform/win32/Winsock.h"

namespace platform {
namespace {

// Bytes the system holds for reading, without re-enabling FD_READ as a receive would.
unsigned long Available(SOCKET socket) {
  u_long count = 0;
  return ioctlsocket(socket, FIONREAD, &count) == 0 ? count : 0;
}

class SelectStream final : public SocketConnection::Impl {
 private:
  SOCKET Socket() const { return static_cast<SOCKET>(handle_); }

  bool StartWatch(int& code) override {
    // Asked for again on the connected socket: an accepted one has its listener's FD_ACCEPT only.
    if (win32::WatchSocket(Socket(), FD_READ | FD_WRITE | FD_CLOSE, &Notified, this)) return true;
    code = win32::SocketErrorCode(WSAGetLastError(), SocketPhaseGeneral);
    return false;
  }

  // FD_WRITE follows when there is room again.
  void SendQueuedLocked(std::unique_lock<std::mutex>&) override {}

  void SendFailedLocked(std::unique_lock<std::mutex>&) override { ReportSendErrorLocked(); }

  // Holding mutex_: the failure of a send is told from the loop, whichever thread sent.
  void ReportSendErrorLocked() {
    if (sendErrorPosted_) return;
    sendErrorPosted_ = true;
    PostToMainThread([weak = weak_from_this(), generation = generation_] {
      auto self = weak.lock();
      if (!self) return;
      auto& stream = static_cast<SelectStream&>(*self);
      int error;
      {
        std::lock_guard lock(stream.mutex_);
        stream.sendErrorPosted_ = false;
        if (stream.handle_ == net::kNoSocket || stream.generation_ != generation) return;
        error = stream.sendError_;
      }
      if (stream.failed) stream.failed(SocketPhaseSend, error);
    });
  }

  static void Notified(void* context, int event, int error) {
    // Handlers may close or even free the owner; keep this object alive until we are done.
    auto self = static_cast<SelectStream*>(context)->shared_from_this();
    static_cast<SelectStream&>(*self).HandleEvent(event, error);
  }

  void HandleEvent(int event, int error) {
    unsigned generation;
    {
      std::lock_guard lock(mutex_);
      generation = generation_;
      if (event == FD_WRITE && sendError_ == 0 && !FlushLocked()) ReportSendErrorLocked();
    }
    if (event == FD_READ) {
      HandleReadable(generation);
    } else if (event == FD_CLOSE) {
      if (error != 0) {
        if (failed) failed(SocketPhaseReceive, win32::SocketErrorCode(error, SocketPhaseReceive));
      } else {
        HandlePeerClose(generation);
      }
    }
  }

  void HandleReadable(unsigned generation) {
    // A notification left over from before the last receive finds nothing to read.
    if (!Current(generation) || Available(Socket()) == 0) return;
    if (readable) readable();
  }

  void HandlePeerClose(unsigned generation) {
    // FD_CLOSE comes once: bytes still unread are offered first, for as long as the reader takes
    // them; a reader that leaves them gets the end anyway.
    while (Current(generation)) {
      char probe;
      int peeked = ::recv(Socket(), &probe, 1, MSG_PEEK);
      if (peeked == SOCKET_ERROR) {
        int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) return;  // left over from an earlier socket of the same handle
        if (failed) failed(SocketPhaseReceive, win32::SocketErrorCode(error, SocketPhaseReceive));
        return;
      }
      if (peeked == 0 || !readable) break;
      receivedInHandler_ = false;
      readable();
      if (!receivedInHandler_) break;
    }
    if (Current(generation) && closedByPeer) closedByPeer();
  }

  bool sendErrorPosted_ = false;  // under mutex_
};

}  // namespace

std::shared_ptr<SocketConnection::Impl> NewSocketStream() { return std::make_shared<SelectStream>(); }

}  // namespace platform
