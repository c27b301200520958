#include "platform/win32/SocketConnectionImpl.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/MainThread.h"
#include "platform/win32/SocketWatch.h"
#include "platform/win32/Winsock.h"

namespace platform {
namespace {

// Compacting the queue only once this much has gone keeps a large send linear.
constexpr std::size_t kCompactAfter = 1 << 20;

int Chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

// Bytes the system holds for reading, without re-enabling FD_READ as a receive would.
unsigned long Available(SOCKET socket) {
  u_long count = 0;
  return ioctlsocket(socket, FIONREAD, &count) == 0 ? count : 0;
}

}  // namespace

SocketConnection::SocketConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
SocketConnection::~SocketConnection() = default;

bool SocketConnection::SendText(std::string_view text) { return impl_->Send(text.data(), text.size()); }
bool SocketConnection::SendBuffer(const void* data, std::size_t size) {
  return impl_->Send(static_cast<const char*>(data), size);
}
std::size_t SocketConnection::PendingBytes() const { return impl_->Pending(); }
std::string SocketConnection::ReceiveText() { return impl_->ReceiveAll(); }
int SocketConnection::ReceiveBuffer(void* buffer, int size) { return impl_->Receive(buffer, size); }
void SocketConnection::Unread(std::string_view bytes) { impl_->Unread(bytes); }
bool SocketConnection::Connected() const { return impl_->Attached(); }

SocketConnection::Impl::~Impl() { Detach(); }

bool SocketConnection::Impl::Attach(SOCKET socket, int& error) {
  // Asked for again on the connected socket: an accepted one has its listener's FD_ACCEPT only.
  if (!win32::WatchSocket(socket, FD_READ | FD_WRITE | FD_CLOSE, &Notified, this)) {
    error = win32::SocketErrorCode(WSAGetLastError(), SocketPhaseGeneral);
    closesocket(socket);
    return false;
  }
  std::lock_guard lock(mutex_);
  socket_ = socket;
  ++generation_;
  unread_.clear();
  return true;
}

void SocketConnection::Impl::Detach() {
  std::lock_guard lock(mutex_);
  if (socket_ == INVALID_SOCKET) return;
  if (sendError_ == 0) FlushLocked();
  win32::UnwatchSocket(socket_);
  closesocket(socket_);
  socket_ = INVALID_SOCKET;
  ++generation_;
  queue_.clear();
  queueOffset_ = 0;
  sendError_ = 0;
  unread_.clear();
}

bool SocketConnection::Impl::Attached() const {
  std::lock_guard lock(mutex_);
  return socket_ != INVALID_SOCKET;
}

bool SocketConnection::Impl::Send(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  if (socket_ == INVALID_SOCKET || sendError_ != 0) return false;
  std::size_t taken = 0;
  if (queueOffset_ == queue_.size()) {
    // Nothing waits: the system may take the bytes now, keeping the order.
    while (taken < size) {
      int sent = ::send(socket_, data + taken, Chunk(size - taken), 0);
      if (sent > 0) {
        taken += static_cast<std::size_t>(sent);
        continue;
      }
      int error = sent == 0 ? WSAECONNRESET : WSAGetLastError();
      if (error == WSAEWOULDBLOCK) break;  // FD_WRITE follows when there is room again
      sendError_ = win32::SocketErrorCode(error, SocketPhaseSend);
      ReportSendErrorLocked();
      return false;
    }
  }
  if (taken < size) queue_.append(data + taken, size - taken);
  return true;
}

std::size_t SocketConnection::Impl::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size() - queueOffset_;
}

bool SocketConnection::Impl::FlushLocked() {
  while (queueOffset_ < queue_.size()) {
    int sent = ::send(socket_, queue_.data() + queueOffset_, Chunk(queue_.size() - queueOffset_), 0);
    if (sent > 0) {
      queueOffset_ += static_cast<std::size_t>(sent);
      continue;
    }
    int error = sent == 0 ? WSAECONNRESET : WSAGetLastError();
    if (error == WSAEWOULDBLOCK) break;
    sendError_ = win32::SocketErrorCode(error, SocketPhaseSend);
    return false;
  }
  if (queueOffset_ == queue_.size()) {
    queue_.clear();
    queueOffset_ = 0;
  } else if (queueOffset_ >= kCompactAfter && queueOffset_ * 2 >= queue_.size()) {
    queue_.erase(0, queueOffset_);
    queueOffset_ = 0;
  }
  return true;
}

void SocketConnection::Impl::ReportSendErrorLocked() {
  if (sendErrorPosted_) return;
  sendErrorPosted_ = true;
  PostToMainThread([weak = weak_from_this(), generation = generation_] {
    auto self = weak.lock();
    if (!self) return;
    int error;
    {
      std::lock_guard lock(self->mutex_);
      self->sendErrorPosted_ = false;
      if (self->socket_ == INVALID_SOCKET || self->generation_ != generation) return;
      error = self->sendError_;
    }
    if (self->failed) self->failed(SocketPhaseSend, error);
  });
}

void SocketConnection::Impl::Notified(void* context, int event, int error) {
  // Handlers may close or even free the owner; keep this object alive until we are done.
  auto self = static_cast<Impl*>(context)->shared_from_this();
  self->HandleEvent(event, error);
}

void SocketConnection::Impl::HandleEvent(int event, int error) {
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

bool SocketConnection::Impl::Current(unsigned generation) const {
  std::lock_guard lock(mutex_);
  return socket_ != INVALID_SOCKET && generation_ == generation;
}

void SocketConnection::Impl::HandleReadable(unsigned generation) {
  // A notification left over from before the last receive finds nothing to read.
  if (!Current(generation) || Available(socket_) == 0) return;
  if (readable) readable();
}

void SocketConnection::Impl::HandlePeerClose(unsigned generation) {
  // FD_CLOSE comes once: bytes still unread are offered first, for as long as the reader takes
  // them; a reader that leaves them gets the end anyway.
  while (Current(generation)) {
    char probe;
    int peeked = ::recv(socket_, &probe, 1, MSG_PEEK);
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

std::string SocketConnection::Impl::ReceiveAll() {
  receivedInHandler_ = true;
  std::string received = std::move(unread_);
  unread_.clear();
  if (socket_ == INVALID_SOCKET) return received;
  char buffer[65536];
  for (;;) {
    int count = ::recv(socket_, buffer, sizeof buffer, 0);
    if (count <= 0) break;  // drained, ended or failed: the notifications report the last two
    received.append(buffer, static_cast<std::size_t>(count));
    if (static_cast<std::size_t>(count) < sizeof buffer) break;
  }
  return received;
}

int SocketConnection::Impl::Receive(void* buffer, int size) {
  receivedInHandler_ = true;
  if (size <= 0) return 0;
  if (!unread_.empty()) {
    std::size_t count = std::min(unread_.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, unread_.data(), count);
    unread_.erase(0, count);
    return static_cast<int>(count);
  }
  if (socket_ == INVALID_SOCKET) return 0;
  int count = ::recv(socket_, static_cast<char*>(buffer), size, 0);
  return count > 0 ? count : 0;
}

void SocketConnection::Impl::Unread(std::string_view bytes) { unread_.insert(0, bytes); }

}  // namespace platform
