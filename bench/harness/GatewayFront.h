// The messenger's HTTP gateway on loopback in front of one server port, as the test server's
// gateway behaves: a request with Action=open connects a session to the server, every request's
// body goes to it, and each answer carries what the server has sent meanwhile. A request that
// carried commands waits up to HoldMs for the server's first bytes (and SettleMs more for the
// rest); a poll is answered at once. One thread per HTTP connection and per session; it counts
// the requests it serves.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The acceptor starts a Serve thread per HTTP connection, and Open starts a reader thread per
// session. They meet in TSession: the reader appends what the server sends, and Answer takes it
// out for whichever request comes next.
class TGatewayFront {
 public:
  static constexpr int HoldMs = 100;
  static constexpr int SettleMs = 20;

  explicit TGatewayFront(std::uint16_t serverPort) : ServerPort_(serverPort) {
    // Binding to port 0 lets the system pick a free port, which getsockname then writes back into
    // local. The acceptor starts last, when the listener is ready.
    Listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local = Loopback(0);
    socklen_t length = sizeof local;
    ::bind(Listener_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::listen(Listener_, 8);
    ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&local), &length);
    Port_ = ntohs(local.sin_port);
    Acceptor_ = std::thread([this] { Accept(); });
  }
  ~TGatewayFront() {
    // Set before the shutdown that wakes accept, so the acceptor sees it and returns. Once it is
    // joined, no further client can be added.
    Stopping_ = true;
    ::shutdown(Listener_, SHUT_RDWR);
    Acceptor_.join();
    {
      // Shutting the sockets down ends the blocking recv calls, so the threads can finish. The
      // descriptors are closed only after the joins: a number closed earlier could be reused while
      // a thread still reads from it.
      std::lock_guard lock(Mutex_);
      for (int fd : Clients_) ::shutdown(fd, SHUT_RDWR);
      for (auto& [id, session] : Sessions_) ::shutdown(session->Fd, SHUT_RDWR);
    }
    for (std::thread& thread : Threads_) thread.join();
    for (int fd : Clients_) ::close(fd);
    for (auto& [id, session] : Sessions_) ::close(session->Fd);
    ::close(Listener_);
  }
  TGatewayFront(const TGatewayFront&) = delete;
  TGatewayFront& operator=(const TGatewayFront&) = delete;

  std::uint16_t Port() const { return Port_; }
  std::uint64_t Requests() const { return Requests_; }

 private:
  // Shared by the map, the reader thread and the requests being answered. Mutex guards Received
  // and Ended; Fd is set before the reader starts and stays the same until the destructor closes
  // it.
  struct TSession {
    int Fd = -1;
    std::mutex Mutex;
    std::condition_variable Arrived;
    std::string Received;  // from the server, not yet answered
    bool Ended = false;
  };

  static sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
  }

  void Accept() {
    for (;;) {
      int fd = ::accept(Listener_, nullptr, nullptr);
      if (fd < 0 || Stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::lock_guard lock(Mutex_);
      Clients_.push_back(fd);
      Threads_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Reads requests until the connection ends: head to its empty line, then Content-Length bytes.
  void Serve(int fd) {
    std::string buffer;
    for (;;) {
      std::size_t headEnd;
      while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!Fill(fd, buffer)) return;
      std::string head = buffer.substr(0, headEnd);
      std::size_t at = head.find("Content-Length: ");
      // 16 is the length of "Content-Length: ", which is matched with exactly this spelling;
      // without the header the body counts as empty. With a head of 100 bytes and a length of 5,
      // the loop below waits for 109 bytes and the body starts at 104.
      std::size_t length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 16, nullptr, 10);
      while (buffer.size() < headEnd + 4 + length)
        if (!Fill(fd, buffer)) return;
      std::string body = buffer.substr(headEnd + 4, length);
      // Removes this request alone, since a read may already have brought the start of the next
      // one.
      buffer.erase(0, headEnd + 4 + length);
      ++Requests_;
      if (!Write(fd, Answer(head.substr(0, head.find("\r\n")), body))) return;
    }
  }

  std::string Answer(const std::string& requestLine, const std::string& body) {
    // Cuts the query out of the request line: "POST /x?Action=poll&SessionID=3 HTTP/1.1" gives
    // "Action=poll&SessionID=3". The id is everything after "SessionID=", so that has to be the
    // last parameter.
    std::string query = requestLine.substr(requestLine.find('?') + 1);
    query = query.substr(0, query.find(' '));
    std::shared_ptr<TSession> session;
    std::string id;
    if (query.starts_with("Action=open&")) {
      id = std::to_string(++Opened_);
      session = Open(id);
    } else {
      id = query.substr(query.find("SessionID=") + 10);
      std::lock_guard lock(Mutex_);
      if (auto found = Sessions_.find(id); found != Sessions_.end()) session = found->second;
    }
    if (!session) return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    bool poll = query.starts_with("Action=poll&");
    // Sent before the session is locked, so the reader can store incoming bytes meanwhile.
    if (!poll) Write(session->Fd, body);
    std::unique_lock lock(session->Mutex);
    // Bytes already waiting are answered without a hold. If the hold runs out, the answer is empty
    // and whatever comes later goes out with a following request.
    if (!poll && !body.empty() && session->Received.empty() &&
        session->Arrived.wait_for(lock, std::chrono::milliseconds(HoldMs), [&] { return !session->Received.empty() || session->Ended; })) {
      // Unlocked during the pause, or the reader could not append the rest of the server's answer.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(SettleMs));
      lock.lock();
    }
    std::string data = std::move(session->Received);
    // A moved-from string has no guaranteed content, so it is emptied explicitly before the reader
    // appends again.
    session->Received.clear();
    // Taken under the same lock as the data. The reader sets Ended after its last append, so an
    // answer that announces the close also carries the last bytes.
    bool closes = session->Ended;
    lock.unlock();
    return "HTTP/1.1 200 OK\r\nX-MSN-Messenger: SessionID=" + id + "; GW-IP=127.0.0.1" + (closes ? "; Session=close" : "") +
           "\r\nContent-Type: application/x-msn-messenger\r\nContent-Length: " + std::to_string(data.size()) + "\r\n\r\n" +
           data;
  }

  std::shared_ptr<TSession> Open(const std::string& id) {
    auto session = std::make_shared<TSession>();
    session->Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server = Loopback(ServerPort_);
    // Connecting happens before Mutex_ is taken, so other requests need not wait for it. A failure
    // returns null, which Answer turns into a 400.
    if (::connect(session->Fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      ::close(session->Fd);
      return nullptr;
    }
    int on = 1;
    ::setsockopt(session->Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard lock(Mutex_);
    Sessions_[id] = session;
    Threads_.emplace_back([session] {
      std::string chunk;
      // Receives without the lock and holds it only to append. Fill adds to its buffer, so chunk
      // must be cleared each round or old bytes would be delivered twice.
      while (Fill(session->Fd, chunk)) {
        std::lock_guard guard(session->Mutex);
        session->Received += chunk;
        chunk.clear();
        session->Arrived.notify_all();
      }
      std::lock_guard guard(session->Mutex);
      session->Ended = true;
      session->Arrived.notify_all();
    });
    return session;
  }

  static bool Fill(int fd, std::string& buffer) {
    char chunk[65536];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, std::size_t(n));
    return true;
  }
  static bool Write(int fd, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer an
      // error return instead of a SIGPIPE that would end the process.
      ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += std::size_t(n);
    }
    return true;
  }

  const std::uint16_t ServerPort_;
  int Listener_ = -1;
  std::uint16_t Port_ = 0;
  std::atomic<bool> Stopping_{false};
  std::atomic<std::uint64_t> Requests_{0};
  std::atomic<unsigned> Opened_{0};
  std::thread Acceptor_;
  std::mutex Mutex_;  // guards what follows
  std::vector<int> Clients_;
  std::map<std::string, std::shared_ptr<TSession>> Sessions_;
  std::vector<std::thread> Threads_;
};
