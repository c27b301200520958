#include "platform/common/SocketStream.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Compacting the queue only once this much has gone keeps a large send linear.
constexpr std::size_t kCompactAfter = 1 << 20;

}  // namespace

SocketConnection::SocketConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
SocketConnection::~SocketConnection() = default;

bool SocketConnection::SendText(std::string_view text) { return impl_->Send(text.data(), text.size()); }
bool SocketConnection::SendBuffer(const void* data, std::size_t size) {
  return impl_->Send(static_cast<const char*>(data), size);
}
std::size_t SocketConnection::PendingBytes() const { return impl_->Pending(); }
bool SocketConnection::WaitUntilSent(int timeoutMs) { return impl_->WaitUntilSent(timeoutMs); }
std::string SocketConnection::ReceiveText() { return impl_->ReceiveAll(); }
int SocketConnection::ReceiveBuffer(void* buffer, int size) { return impl_->Receive(buffer, size); }
void SocketConnection::Unread(std::string_view bytes) { impl_->Unread(bytes); }
bool SocketConnection::Connected() const { return impl_->Attached(); }

// Detach calls no virtual member, which matters here because the derived part is already
// destroyed.
SocketConnection::Impl::~Impl() { Detach(); }

bool SocketConnection::Impl::Attach(net::SocketHandle handle, int& code) {
  {
    std::lock_guard lock(mutex_);
    handle_ = handle;
    ++generation_;
  }
  unread_.clear();
  // Called with mutex_ released. On refusal Detach closes the handle, so the caller must not close
  // it again.
  if (StartWatch(code)) return true;
  Detach();
  return false;
}

void SocketConnection::Impl::Detach() {
  std::lock_guard lock(mutex_);
  if (handle_ == net::kNoSocket) return;
  // One last try without waiting: what the system does not take now is dropped, and a failure here
  // is not reported.
  if (sendError_ == 0) FlushLocked();
  net::CloseSocket(handle_);
  handle_ = net::kNoSocket;
  // Attach and Detach each add one, so replacing a connection moves generation_ from, say, 1 to 3,
  // and work begun under 1 is recognised as stale even if the system reuses the handle value.
  ++generation_;
  queue_.clear();
  queueOffset_ = 0;
  sendError_ = 0;
  unread_.clear();
}

bool SocketConnection::Impl::Attached() const {
  std::lock_guard lock(mutex_);
  return handle_ != net::kNoSocket;
}

bool SocketConnection::Impl::Current(unsigned generation) const {
  std::lock_guard lock(mutex_);
  return handle_ != net::kNoSocket && generation_ == generation;
}

bool SocketConnection::Impl::Send(const char* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  if (handle_ == net::kNoSocket || sendError_ != 0) return false;
  std::size_t taken = 0;
  // Sending directly while older bytes wait would overtake them, so then everything goes to the
  // queue.
  if (queueOffset_ == queue_.size()) {
    // Nothing waits: the system may take the bytes now, keeping the order.
    while (taken < size) {
      int code = 0;
      std::size_t sent = net::SendSome(handle_, data + taken, size - taken, code);
      taken += sent;
      if (sent > 0) continue;
      if (code == 0) break;  // the system is full: the watch tells when it has room again
      sendError_ = code;
      SendFailedLocked(lock);
      return false;
    }
  }
  if (taken == size) return true;
  // If the system takes 6 of 10 bytes and then would block, the last 4 are queued and the call
  // still answers true.
  queue_.append(data + taken, size - taken);
  SendQueuedLocked(lock);
  return true;
}

std::size_t SocketConnection::Impl::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size() - queueOffset_;
}

bool SocketConnection::Impl::WaitUntilSent(int timeoutMs) {
  net::SocketHandle handle;
  unsigned generation;
  {
    std::unique_lock lock(mutex_);
    if (handle_ == net::kNoSocket || sendError_ != 0) return false;
    if (queueOffset_ == queue_.size()) return true;
    handle = handle_;
    generation = generation_;
  }
  // Waited for without the lock, so the loop may go on flushing and closing meanwhile; a handle
  // closed underneath ends the wait early or makes it time out, and the generation tells.
  net::WaitWritable(handle, timeoutMs);
  std::unique_lock lock(mutex_);
  // The connection may have ended, been replaced or failed during the wait; its queue is then no
  // longer the one asked about.
  if (handle_ == net::kNoSocket || generation_ != generation || sendError_ != 0) return false;
  if (!FlushLocked()) {
    SendFailedLocked(lock);
    return false;
  }
  return queueOffset_ == queue_.size();
}

bool SocketConnection::Impl::FlushLocked() {
  while (queueOffset_ < queue_.size()) {
    int code = 0;
    std::size_t sent =
        net::SendSome(handle_, queue_.data() + queueOffset_, queue_.size() - queueOffset_, code);
    queueOffset_ += sent;
    if (sent > 0) continue;
    if (code == 0) break;
    sendError_ = code;
    return false;
  }
  if (queueOffset_ == queue_.size()) {
    queue_.clear();
    queueOffset_ = 0;
  } else if (queueOffset_ >= kCompactAfter && queueOffset_ * 2 >= queue_.size()) {
    // Erasing moves the unsent rest to the front. Waiting until at least half is sent means no
    // more bytes are moved than were sent: with 3 MiB queued, nothing moves at offset 1 MiB, but
    // at 1.5 MiB the other 1.5 MiB does.
    queue_.erase(0, queueOffset_);
    queueOffset_ = 0;
  }
  return true;
}

std::string SocketConnection::Impl::ReceiveAll() {
  receivedInHandler_ = true;
  receiveFilled_ = false;  // it takes everything there is
  ReceiveCalled();
  std::string received = std::move(unread_);
  unread_.clear();
  if (handle_ == net::kNoSocket) return received;
  char buffer[65536];
  for (;;) {
    std::size_t count = net::ReceiveSome(handle_, buffer, sizeof buffer);
    if (count == 0) break;  // drained, ended or failed: the watch reports the last two
    received.append(buffer, count);
    if (count < sizeof buffer) break;
  }
  return received;
}

int SocketConnection::Impl::Receive(void* buffer, int size) {
  receivedInHandler_ = true;
  receiveFilled_ = false;
  ReceiveCalled();
  if (size <= 0) return 0;
  std::size_t count = 0;
  if (!unread_.empty()) {
    count = std::min(unread_.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, unread_.data(), count);
    unread_.erase(0, count);
  } else if (handle_ != net::kNoSocket) {
    count = net::ReceiveSome(handle_, static_cast<char*>(buffer), static_cast<std::size_t>(size));
  }
  receiveFilled_ = count == static_cast<std::size_t>(size);
  return static_cast<int>(count);
}

void SocketConnection::Impl::Unread(std::string_view bytes) { unread_.insert(0, bytes); }

}  // namespace platform
