/*
 * Carries the bytes of one established stream socket. Send offers them to the system first and
 * queues what it refuses; write events from the loop then drain the queue through FlushLocked,
 * while read events go through FdReady and HandleEvents to HandleReadable, which peeks and raises
 * readable, closedByPeer or failed. The mutex guards the descriptor, the queue and the recorded
 * send error, and it is released before those callbacks run, so they may call back in. Attach must
 * come before any traffic; Detach ends it and changes the generation, which lets an event under
 * way notice that its connection is gone.
 */
#include "SocketConnectionImpl.h"

#include "SocketErrors.h"
#include "kivsys.h"
#include "platform/MainThread.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
std::string SocketConnection::ReceiveText() { return impl_->ReceiveAll(); }
int SocketConnection::ReceiveBuffer(void* buffer, int size) { return impl_->Receive(buffer, size); }
void SocketConnection::Unread(std::string_view bytes) { impl_->Unread(bytes); }
bool SocketConnection::Connected() const { return impl_->Attached(); }

// The constructing thread is taken for the main thread, so this object has to be created there:
// RequestRewatch compares callers with this id.
SocketConnection::Impl::Impl() : mainThread_(std::this_thread::get_id()) {}

SocketConnection::Impl::~Impl() { Detach(); }

void SocketConnection::Impl::Attach(int fd) {
  {
    std::lock_guard lock(mutex_);
    fd_ = fd;
    ++generation_;
  }
  readArmed_ = true;
  unread_.clear();
  // Rewatch locks mutex_ itself and the mutex is not recursive, which is why the block above ends
  // first.
  Rewatch();
}

void SocketConnection::Impl::Detach() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  // One last attempt that does not block; whatever the system refuses is discarded with the queue
  // below.
  if (sendError_ == 0) FlushLocked();
  // The watch has to go before the close: once closed, the number can be given to another file,
  // and the loop would watch that one.
  kivsys_unwatch_fd(fd_);
  ::close(fd_);
  fd_ = -1;
  ++generation_;
  queue_.clear();
  queueOffset_ = 0;
  sendError_ = 0;
  writeWatched_ = false;
  unread_.clear();
}

bool SocketConnection::Impl::Attached() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

// True means the bytes were accepted, sent or queued, not that they arrived. Once an error is
// recorded, further sends are refused until Detach clears it.
bool SocketConnection::Impl::Send(const char* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  if (fd_ < 0 || sendError_ != 0) return false;
  std::size_t taken = 0;
  if (queueOffset_ == queue_.size()) {
    // Nothing waits: the system may take the bytes now, keeping the order.
    while (taken < size) {
      // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a SIGPIPE that could end the
      // process. Of 100 bytes the system may take 60; the next call then would block, and the last
      // 40 go to the queue.
      ssize_t sent = ::send(fd_, data + taken, size - taken, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        taken += static_cast<std::size_t>(sent);
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        // The error is only recorded here. Rewatch asks for write readiness while one is pending,
        // so HandleEvents reports it through failed on the main thread, not from inside the
        // caller's Send.
        sendError_ = SocketErrorFromErrno(sent < 0 ? errno : EPIPE);
        RequestRewatch(lock);
        return false;
      }
    }
  }
  if (taken == size) return true;
  queue_.append(data + taken, size - taken);
  if (!writeWatched_) RequestRewatch(lock);
  return true;
}

std::size_t SocketConnection::Impl::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size() - queueOffset_;
}

bool SocketConnection::Impl::FlushLocked() {
  while (queueOffset_ < queue_.size()) {
    ssize_t sent = ::send(fd_, queue_.data() + queueOffset_, queue_.size() - queueOffset_,
                          MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      queueOffset_ += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      sendError_ = SocketErrorFromErrno(sent < 0 ? errno : EPIPE);
      return false;
    }
  }
  if (queueOffset_ == queue_.size()) {
    queue_.clear();
    queueOffset_ = 0;
  } else if (queueOffset_ >= kCompactAfter && queueOffset_ * 2 >= queue_.size()) {
    // Erasing moves all remaining bytes, so it waits until 1 MiB has gone and that is at least
    // half the string. With 3 MiB queued, 1 MiB sent changes nothing, while 1.5 MiB sent moves the
    // other 1.5 MiB once.
    queue_.erase(0, queueOffset_);
    queueOffset_ = 0;
  }
  return true;
}

// Expects the lock held. On the main thread it comes back released, so a caller must not touch
// guarded state afterwards; on another thread it stays held, and rewatchPosted_ merges several
// requests into one post.
void SocketConnection::Impl::RequestRewatch(std::unique_lock<std::mutex>& lock) {
  if (std::this_thread::get_id() == mainThread_) {
    lock.unlock();
    Rewatch();
    return;
  }
  // The loop may only be touched from the main thread.
  if (rewatchPosted_) return;
  rewatchPosted_ = true;
  PostToMainThread([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->Rewatch();
  });
}

void SocketConnection::Impl::Rewatch() {
  std::lock_guard lock(mutex_);
  // Cleared before the descriptor check, so that a post which finds the connection detached does
  // not block later ones.
  rewatchPosted_ = false;
  if (fd_ < 0) return;
  bool wantWrite = queueOffset_ < queue_.size() || sendError_ != 0;
  int interest = (readArmed_ ? KIVSYS_READ : 0) | (wantWrite ? KIVSYS_WRITE : 0);
  kivsys_watch_fd(fd_, interest, &FdReady, this);
  writeWatched_ = wantWrite;
}

void SocketConnection::Impl::FdReady(void* context, int, int events) {
  // Handlers may close or even free the owner; keep this object alive until we are done.
  auto self = static_cast<Impl*>(context)->shared_from_this();
  self->HandleEvents(events);
}

void SocketConnection::Impl::HandleEvents(int events) {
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
  // A drained queue must drop its write interest, or the loop would wake on every turn for a
  // socket that is simply writable.
  if (drained && writeWatched_) Rewatch();
  if (events & (KIVSYS_READ | KIVSYS_ERROR | KIVSYS_HANGUP)) HandleReadable(events, generation);
}

bool SocketConnection::Impl::Current(unsigned generation) const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0 && generation_ == generation;
}

void SocketConnection::Impl::HandleReadable(int events, unsigned generation) {
  if (!Current(generation)) return;
  char probe;
  // Peeking at one byte tells data, an orderly end (0) and an error apart without taking anything
  // from the reader.
  ssize_t peeked = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (peeked > 0) {
    if (!readArmed_) {
      // The reader left bytes unread and the connection is gone underneath them.
      if ((events & (KIVSYS_ERROR | KIVSYS_HANGUP)) && closedByPeer) closedByPeer();
      return;
    }
    receivedInHandler_ = false;
    if (readable) readable();
    // Like FD_READ, readiness is told again only after the reader has received.
    if (Current(generation) && !receivedInHandler_) {
      // Unread bytes keep the descriptor readable, so staying armed would raise readable again on
      // every turn. NoteReceiveCall arms it again.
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
    // Nothing to read is normal unless the loop reported an error; then the socket's own pending
    // error is fetched in its place.
    if (!(events & KIVSYS_ERROR)) return;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error == 0) return;
  }
  if (failed) failed(SocketPhaseReceive, SocketErrorFromErrno(error));
}

void SocketConnection::Impl::NoteReceiveCall() {
  receivedInHandler_ = true;
  if (!readArmed_) {
    readArmed_ = true;
    Rewatch();
  }
}

std::string SocketConnection::Impl::ReceiveAll() {
  NoteReceiveCall();
  // Bytes pushed back by Unread precede anything still in the socket.
  std::string received = std::move(unread_);
  unread_.clear();
  if (fd_ < 0) return received;
  char buffer[65536];
  for (;;) {
    ssize_t count = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // drained, ended or failed: the loop reports the last two
    received.append(buffer, static_cast<std::size_t>(count));
    // A short read is taken as drained, which saves a call; bytes arriving later make the
    // descriptor readable again.
    if (static_cast<std::size_t>(count) < sizeof buffer) break;
  }
  return received;
}

int SocketConnection::Impl::Receive(void* buffer, int size) {
  NoteReceiveCall();
  if (size <= 0) return 0;
  // Pushed-back bytes are served alone: with 3 of them and room for 10, this call returns 3 and
  // the next one reads the socket.
  if (!unread_.empty()) {
    std::size_t count = std::min(unread_.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, unread_.data(), count);
    unread_.erase(0, count);
    return static_cast<int>(count);
  }
  if (fd_ < 0) return 0;
  ssize_t count;
  do {
    count = ::recv(fd_, buffer, static_cast<std::size_t>(size), MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  // Nothing there, an ended stream and an error all give 0; the loop tells them apart.
  return count > 0 ? static_cast<int>(count) : 0;
}

// Each call goes in front of the earlier ones: "cd" and then "ab" are read as "abcd".
void SocketConnection::Impl::Unread(std::string_view bytes) { unread_.insert(0, bytes); }

}  // namespace platform
