// A switchboard that a test scripts byte by byte from its own thread, on loopback, for sessions
// under test; and a recorder of a session's events. Polled between turns of the loop, so that it
// works the same over kivsys and over the Windows message loop.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LoopbackPeer.h"
#include "platform/CodePage.h"
#include "switchboard/MsnSession.h"

namespace testing_support {

class SwitchboardPeer {
 public:
  SwitchboardPeer() {
    Listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local = Loopback(0);
    socklen_t length = sizeof local;
    if (::bind(Listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(Listener_, 4) != 0 ||
        ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
      ADD_FAILURE() << "cannot listen on loopback";
    Port_ = ntohs(local.sin_port);
  }
  ~SwitchboardPeer() {
    Client_.reset();
    CloseSocket(Listener_);
  }
  SwitchboardPeer(const SwitchboardPeer&) = delete;
  SwitchboardPeer& operator=(const SwitchboardPeer&) = delete;

  std::uint16_t Port() const { return Port_; }

  // Runs the loop, serving the peer's side, until done() holds or the time is up; answers done().
  bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    return RunLoopUntil(
        [&] {
          Poll();
          return done();
        },
        timeoutMs);
  }
  // Until the client has sent text since the last Forget.
  bool WaitFor(std::string_view text) {
    return RunUntil([&] { return Received.find(text) != std::string::npos; });
  }
  // Until the client's connection has ended.
  bool WaitClosed() {
    return RunUntil([&] { return ClientGone; });
  }
  // Runs the loop for a while and collects what the client sent meanwhile.
  void Idle(int ms = 100) {
    RunUntil([] { return false; }, ms);
  }
  void Send(const std::string& bytes) {
    if (!Client_) RunUntil([&] { return Client_ != nullptr; });
    if (Client_) Client_->Write(bytes);
  }
  // Sends the bytes one by one, letting the client read after each.
  void SendByteByByte(const std::string& bytes) {
    for (char c : bytes) {
      Send(std::string(1, c));
      Idle(5);
    }
  }
  void Hangup() {
    Client_.reset();
    ClientGone = true;
  }
  // Starts afresh: nothing received, no end seen.
  void Forget() {
    Received.clear();
    ClientGone = false;
  }

  std::string Received;
  bool ClientGone = false;

 private:
  void Poll() {
    if (!Client_ && WaitReadable(Listener_, 0)) {
      Client_ = std::make_unique<PeerStream>(::accept(Listener_, nullptr, nullptr));
      ClientGone = false;
    }
    while (Client_ && WaitReadable(Client_->Fd(), 0)) {
      std::string got = Client_->Read(65536, 0);
      if (got.empty()) {
        Client_.reset();
        ClientGone = true;
        return;
      }
      Received += got;
    }
  }
  PeerSocket Listener_;
  std::uint16_t Port_ = 0;
  std::unique_ptr<PeerStream> Client_;
};

// Every event of a session as one line of text, in order; log lines apart.
struct SessionRecorder {
  explicit SessionRecorder(TMsnSession& session) {
    session.OnActivate = [this](TMsnSession&) { Events.push_back("activate"); };
    session.OnDeactivate = [this](TMsnSession&) { Events.push_back("deactivate"); };
    session.OnLog = [this](TMsnSession&, const std::string& line) { Log.push_back(line); };
    session.OnSessionError = [this](TMsnSession&, std::uint8_t kind, std::int32_t code) {
      Events.push_back("error " + std::to_string(kind) + " " + std::to_string(code));
    };
    session.OnMembersChange = [this](TMsnSession& s) {
      Events.push_back("members " + std::to_string(s.Members.Count()));
    };
    session.OnMessage = [this](TMsnSession&, const std::string& header, const std::string& sender,
                               const std::u16string& name, const std::u16string& body) {
      Events.push_back("message " + sender + " " + platform::Utf16ToUtf8(name) + " [" + header + "] " +
                       platform::Utf16ToUtf8(body));
    };
    session.OnMemberJoin = [this](TMsnSession&, TMsnMember& m) {
      Events.push_back("join " + m.SignInName() + " " + platform::Utf16ToUtf8(m.Name));
    };
    session.OnMemberLeave = [this](TMsnSession& s, TMsnMember& m) {
      Events.push_back("leave " + m.SignInName() + " of " + std::to_string(s.Members.Count()));
    };
  }
  std::string AllLog() const {
    std::string all;
    for (const auto& line : Log) all += line + "\n";
    return all;
  }
  std::vector<std::string> Events;
  std::vector<std::string> Log;
};

}  // namespace testing_support
