// 10,000 messages each way over one switchboard: two sessions of the plug-in's own on the shared
// loop, logged in to a small relay on loopback that answers the login and passes every MSG on to
// the other side, as a switchboard does. Every message carries a font and a sequence number; each
// side checks that it got all of the other's, in order. Reported: messages per second (both ways
// together, wall time) and the main thread's processor time per message, which is the plug-in's
// share: building, sending, cutting and reading the messages, the log lines, the font decoding.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "kivsys.h"
#include "switchboard/MessageFormat.h"
#include "switchboard/MsnSession.h"

namespace {

constexpr int MessagesEachWay = 10000;

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One participant's connection on the relay's side: reads whole commands (with MSG payloads).
class RelayLink {
 public:
  explicit RelayLink(int fd) : Fd_(fd) {
    int on = 1;
    ::setsockopt(Fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~RelayLink() { ::close(Fd_); }

  // The next command line and, for a MSG, its payload; false at the end of the connection.
  bool Next(std::string& line, std::string& payload) {
    std::size_t end;
    while ((end = Buffer_.find("\r\n")) == std::string::npos)
      if (!Fill()) return false;
    line = Buffer_.substr(0, end);
    Buffer_.erase(0, end + 2);
    payload.clear();
    if (line.rfind("MSG ", 0) == 0) {
      std::size_t length = std::stoul(line.substr(line.rfind(' ') + 1));
      while (Buffer_.size() < length)
        if (!Fill()) return false;
      payload = Buffer_.substr(0, length);
      Buffer_.erase(0, length);
    }
    return true;
  }
  void Write(const std::string& bytes) {
    std::lock_guard lock(WriteMutex_);
    for (std::size_t at = 0; at < bytes.size();) {
      ssize_t n = ::send(Fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += std::size_t(n);
    }
  }
  void Shutdown() { ::shutdown(Fd_, SHUT_RDWR); }

 private:
  bool Fill() {
    char chunk[65536];
    ssize_t n = ::recv(Fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    Buffer_.append(chunk, std::size_t(n));
    return true;
  }
  int Fd_;
  std::string Buffer_;
  std::mutex WriteMutex_;
};

// A switchboard for two: each participant is admitted once its connection stands; a USR is
// answered at once, an ANS with the roster and a JOI to the other; then each MSG goes to the other
// as "MSG <sender> <name> <length>".
class Relay {
 public:
  Relay() {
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
  ~Relay() {
    for (auto& link : Links_)
      if (link) link->Shutdown();
    for (auto& reader : Readers_)
      if (reader.joinable()) reader.join();
    ::close(Listener_);
  }
  std::uint16_t Port() const { return Port_; }

  // Takes the connection waiting in the backlog as participant index (0 first, then 1).
  void Admit(int index, std::string account, std::string name) {
    Links_[index] = std::make_unique<RelayLink>(::accept(Listener_, nullptr, nullptr));
    Readers_[index] = std::thread([this, index, account, name] { Serve(index, account, name); });
  }

 private:
  void Serve(int self, const std::string& account, const std::string& name) {
    RelayLink& mine = *Links_[self];
    std::string line, payload;
    while (mine.Next(line, payload)) {
      if (line.rfind("USR ", 0) == 0) {
        mine.Write("USR 0 OK " + account + " " + name + "\r\n");
      } else if (line.rfind("ANS ", 0) == 0) {
        mine.Write("IRO 0 1 1 alice@example.com Alice\r\nANS 0 OK\r\n");
        Links_[1 - self]->Write("JOI " + account + " " + name + "\r\n");
      } else if (line.rfind("MSG ", 0) == 0) {
        // Both are admitted before anybody writes.
        Links_[1 - self]->Write("MSG " + account + " " + name + " " + std::to_string(payload.size()) + "\r\n" + payload);
      }
    }
  }

  int Listener_;
  std::uint16_t Port_ = 0;
  std::unique_ptr<RelayLink> Links_[2];
  std::thread Readers_[2];
};

// One side: its session, what it has received, and whether that came whole and in order.
struct Side {
  TMsnSession Session;
  int Received = 0;
  bool InOrder = true;
  std::size_t Logged = 0;

  Side() {
    Session.OnLog = [this](TMsnSession&, const std::string& line) { Logged += line.size(); };
    Session.OnMessage = [this](TMsnSession&, const std::string& header, const std::string&,
                               const std::u16string&, const std::u16string& body) {
      // What the plug-in does with a text message before it reaches the host.
      THeaderList headers = ParseHeaders(header);
      if (ClassifyPayload(headers) != TMsnPayloadKind::Text) return;
      TKivFontInfo font{};
      std::u16string face;
      DecodeFontHeaders(headers.Value("X-MMS-IM-Format"), headers.Value("X-KIV-IM-Format"), font, face);
      InOrder = InOrder && body == Text(Received) && face == u"MS UI Gothic";
      ++Received;
    };
  }
  static std::u16string Text(int sequence) {
    std::string text = "message " + std::to_string(sequence) + ": the quick brown fox jumps over the lazy dog";
    return std::u16string(text.begin(), text.end());
  }
};

struct Chat {
  Relay Switchboard;
  Side Alice, Bob;
};

bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    kivsys_run_once(10);
  }
  return true;
}

void SwitchboardMessages(benchmark::State& state) {
  const TKivFontInfo font{0, u"MS UI Gothic", 128, 9, 0xFF, -1, 2};
  double pluginSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto chat = std::make_unique<Chat>();
    Relay& relay = chat->Switchboard;
    Side& alice = chat->Alice;
    Side& bob = chat->Bob;
    auto connected = [](Side& side) {
      return RunUntil([&] { return side.Session.State == TMsnSession::StateAuthenticating; }, std::chrono::seconds(5));
    };
    alice.Session.ConnectSwitchboard("127.0.0.1", relay.Port(), "alice@example.com", "1.2", "");
    if (!connected(alice)) {
      state.SkipWithError("no connection");
      break;
    }
    relay.Admit(0, "alice@example.com", "Alice");
    bob.Session.ConnectSwitchboard("127.0.0.1", relay.Port(), "bob@example.com", "3.4", "11752013");
    if (!connected(bob)) {
      state.SkipWithError("no connection");
      break;
    }
    relay.Admit(1, "bob@example.com", "Bob");
    if (!RunUntil([&] { return alice.Session.Members.Count() == 1 && bob.Session.Members.Count() == 1; },
                  std::chrono::seconds(5))) {
      state.SkipWithError("no chat");
      break;
    }
    state.ResumeTiming();

    double cpuStart = ThreadSeconds();
    for (int i = 0; i < MessagesEachWay; ++i) {
      alice.Session.SendMsg(BuildMessagePayload(Side::Text(i), font));
      bob.Session.SendMsg(BuildMessagePayload(Side::Text(i), font));
      if (i % 100 == 0) kivsys_run_once(0);  // reading goes on while writing, as it does in a chat
    }
    bool all = RunUntil([&] { return alice.Received == MessagesEachWay && bob.Received == MessagesEachWay; },
                        std::chrono::seconds(60));
    pluginSeconds += ThreadSeconds() - cpuStart;

    state.PauseTiming();
    if (!all || !alice.InOrder || !bob.InOrder) state.SkipWithError("messages lost or out of order");
    benchmark::DoNotOptimize(alice.Logged + bob.Logged);
    chat.reset();
    state.ResumeTiming();
  }
  const double messages = 2.0 * MessagesEachWay * double(state.iterations());
  state.counters["messages_per_second"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
  state.counters["plugin_us_per_message"] = messages > 0 ? pluginSeconds * 1e6 / messages : 0;
}

}  // namespace

BENCHMARK(SwitchboardMessages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
