#include "ScriptedGateway.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace testing_support {
namespace {

// The Content-Length of a head, 0 when it has none.
std::size_t ContentLength(const std::string& head) {
  for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size(); at = head.find("\r\n", at + 2)) {
    std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    std::string name = line.substr(0, line.find(':'));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "content-length") return std::strtoul(line.c_str() + line.find(':') + 1, nullptr, 10);
  }
  return 0;
}

}  // namespace

std::string GatewayAnswer(const std::string& sessionId, const std::string& body, const std::string& moreFields) {
  return "HTTP/1.1 200 OK\r\nX-MSN-Messenger: SessionID=" + sessionId + "; GW-IP=127.0.0.1" + moreFields +
         "\r\nContent-Type: application/x-msn-messenger\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

TScriptedGateway::TScriptedGateway(Answer answer) : Answer_(std::move(answer)) {
  Listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local = Loopback(0);
  socklen_t length = sizeof local;
  if (::bind(Listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(Listener_, 8) != 0 ||
      ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    throw std::runtime_error("cannot listen on loopback");
  Port_ = ntohs(local.sin_port);
  Acceptor_ = std::thread([this] { Accept(); });
}

TScriptedGateway::~TScriptedGateway() {
  Stopping_ = true;
  Acceptor_.join();
  {
    std::lock_guard lock(Mutex_);
    for (PeerSocket fd : Open_) ::shutdown(fd, 2);
  }
  for (std::thread& thread : Threads_) thread.join();
  CloseSocket(Listener_);
}

std::vector<TSeenRequest> TScriptedGateway::Requests() const {
  std::lock_guard lock(Mutex_);
  return Requests_;
}

std::size_t TScriptedGateway::RequestCount() const {
  std::lock_guard lock(Mutex_);
  return Requests_.size();
}

bool TScriptedGateway::WaitForRequests(std::size_t count, int timeoutMs) const {
  return RunLoopUntil([&] { return RequestCount() >= count; }, timeoutMs);
}

void TScriptedGateway::Accept() {
  int number = 0;
  while (!Stopping_) {
    if (!WaitReadable(Listener_, 20)) continue;
    PeerSocket fd = ::accept(Listener_, nullptr, nullptr);
    std::lock_guard lock(Mutex_);
    Open_.push_back(fd);
    Threads_.emplace_back([this, fd, n = ++number] { Serve(fd, n); });
  }
}

void TScriptedGateway::Serve(PeerSocket fd, int number) {
  PeerStream stream(fd);
  ServeRequests(stream, number);
  // Out of the list before the number can be taken by another socket.
  std::lock_guard lock(Mutex_);
  Open_.erase(std::find(Open_.begin(), Open_.end(), fd));
  stream.Close();
}

void TScriptedGateway::ServeRequests(PeerStream& stream, int number) {
  std::string buffer;
  while (!Stopping_) {
    std::size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos || buffer.size() < headEnd + 4 + ContentLength(buffer.substr(0, headEnd + 2))) {
      if (!WaitReadable(stream.Fd(), 20)) continue;
      std::string more = stream.Read(65536, 0);
      if (more.empty()) return;
      buffer += more;
      continue;
    }
    TSeenRequest request;
    request.Connection = number;
    request.Head = buffer.substr(0, headEnd + 2);
    request.Line = request.Head.substr(0, request.Head.find("\r\n"));
    std::size_t bodyLength = ContentLength(request.Head);
    request.Body = buffer.substr(headEnd + 4, bodyLength);
    buffer.erase(0, headEnd + 4 + bodyLength);
    int index;
    {
      std::lock_guard lock(Mutex_);
      index = static_cast<int>(Requests_.size());
      Requests_.push_back(request);
    }
    TScriptedAnswer answer;
    {
      std::lock_guard lock(AnswerMutex_);
      answer = Answer_(request, index);
    }
    if (answer.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.DelayMs));
    stream.Write(answer.Bytes);
    if (answer.Close) return;
  }
}

}  // namespace testing_support
