// A switchboard for two on loopback, one thread per participant: each is admitted once its
// connection stands; a USR is answered at once, an ANS with the roster and a JOI to the other; then
// each MSG goes to the other as "MSG <sender> <name> <length>", as a switchboard passes it on.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// One participant's connection on the relay's side: reads whole commands (with MSG payloads).
class TRelayLink {
 public:
  explicit TRelayLink(int fd) : Fd_(fd) {
    int on = 1;
    ::setsockopt(Fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~TRelayLink() { ::close(Fd_); }
  TRelayLink(const TRelayLink&) = delete;
  TRelayLink& operator=(const TRelayLink&) = delete;

  // The next command line and, for a MSG, its payload, valid until the next call; false at the end
  // of the connection.
  bool Next(std::string_view& line, std::string_view& payload) {
    std::size_t lineEnd;
    while ((lineEnd = Buffer_.find("\r\n", Start_)) == std::string::npos)
      if (!Fill()) return false;
    lineEnd -= Start_;
    std::string_view head = std::string_view(Buffer_).substr(Start_, lineEnd);
    std::size_t length = 0;
    if (head.starts_with("MSG ")) std::from_chars(head.data() + head.rfind(' ') + 1, head.data() + head.size(), length);
    while (Buffer_.size() - Start_ < lineEnd + 2 + length)
      if (!Fill()) return false;
    std::string_view item = std::string_view(Buffer_).substr(Start_, lineEnd + 2 + length);
    Start_ += item.size();
    line = item.substr(0, lineEnd);
    payload = item.substr(lineEnd + 2);
    return true;
  }
  void Write(std::string_view bytes) {
    std::lock_guard lock(WriteMutex_);
    for (std::size_t at = 0; at < bytes.size();) {
      ssize_t n = ::send(Fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += std::size_t(n);
    }
  }
  void Shutdown() { ::shutdown(Fd_, SHUT_RDWR); }

 private:
  // Drops what has been read (once per read, not per command) and appends what comes.
  bool Fill() {
    Buffer_.erase(0, Start_);
    Start_ = 0;
    char chunk[65536];
    ssize_t n = ::recv(Fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    Buffer_.append(chunk, std::size_t(n));
    return true;
  }
  int Fd_;
  std::string Buffer_;
  std::size_t Start_ = 0;  // where the next command begins
  std::mutex WriteMutex_;
};

class TSwitchboardRelay {
 public:
  TSwitchboardRelay() {
    Listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    ::bind(Listener_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::listen(Listener_, 2);
    ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&local), &length);
    Port_ = ntohs(local.sin_port);
  }
  ~TSwitchboardRelay() {
    for (auto& link : Links_)
      if (link) link->Shutdown();
    for (auto& reader : Readers_)
      if (reader.joinable()) reader.join();
    ::close(Listener_);
  }
  TSwitchboardRelay(const TSwitchboardRelay&) = delete;
  TSwitchboardRelay& operator=(const TSwitchboardRelay&) = delete;

  std::uint16_t Port() const { return Port_; }

  // Takes the connection waiting in the backlog as participant index (0 first, then 1).
  void Admit(int index, std::string account, std::string name) {
    Links_[index] = std::make_unique<TRelayLink>(::accept(Listener_, nullptr, nullptr));
    Readers_[index] = std::thread([this, index, account, name] { Serve(index, account, name); });
  }

 private:
  void Serve(int self, const std::string& account, const std::string& name) {
    TRelayLink& mine = *Links_[self];
    std::string_view line, payload;
    while (mine.Next(line, payload)) {
      if (line.starts_with("USR ")) {
        mine.Write("USR 0 OK " + account + " " + name + "\r\n");
      } else if (line.starts_with("ANS ")) {
        mine.Write("IRO 0 1 1 alice@example.com Alice\r\nANS 0 OK\r\n");
        Links_[1 - self]->Write("JOI " + account + " " + name + "\r\n");
      } else if (line.starts_with("MSG ")) {
        // Both are admitted before anybody writes.
        std::string message = "MSG " + account + " " + name + " " + std::to_string(payload.size()) + "\r\n";
        message += payload;
        Links_[1 - self]->Write(message);
      }
    }
  }

  int Listener_;
  std::uint16_t Port_ = 0;
  std::unique_ptr<TRelayLink> Links_[2];
  std::thread Readers_[2];
};
