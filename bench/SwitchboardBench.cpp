// 10,000 messages each way over one switchboard: two sessions of the plug-in's own on the shared
// loop, logged in to a small relay on loopback that passes every MSG on to the other side, as a
// switchboard does. Every message carries a font and a sequence number; each side checks that it
// got all of the other's, in order. The baseline carries the same MSG commands and payloads through
// the same relay between two plain sockets on the same loop, in the same rhythm, each cut from its
// stream by a plain CR LF and length cutter and compared with what was sent: no sessions, no log,
// no fonts. Counters: wall time per message (both ways together) and the main thread's processor
// time per message, which in the figure is the plug-in's share: building, sending, cutting and
// reading the messages, the log lines, the font decoding. The ratios say how much the plug-in's
// sessions cost over moving the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness/Ratios.h"
#include "harness/RunLoop.h"
#include "harness/SwitchboardRelay.h"
#include "kivsys.h"
#include "platform/CodePage.h"
#include "switchboard/MessageFormat.h"
#include "switchboard/MsnSession.h"

namespace {

constexpr int MessagesEachWay = 10000;
const TKivFontInfo Font{0, u"MS UI Gothic", 128, 9, 0xFF, -1, 2};

// The texts the host sends, made before the runs, as the host has them before it calls.
const std::u16string& Text(int sequence) {
  static const std::vector<std::u16string> texts = [] {
    std::vector<std::u16string> all;
    for (int i = 0; i < MessagesEachWay; ++i) {
      std::string text = "message " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog";
      all.emplace_back(text.begin(), text.end());
    }
    return all;
  }();
  return texts[static_cast<std::size_t>(sequence)];
}

// --- the figure: the plug-in's sessions ------------------------------------------------------

// One side: its session, what it has received, and whether that came whole and in order.
struct TSessionSide {
  TMsnSession Session;
  int Received = 0;
  bool InOrder = true;

  TSessionSide() {
    // The host's window for the chat, which the plug-in asks for when the chat opens.
    Session.OnActivate = [](TMsnSession& session) { session.SessionHandle = 1; };
    // The host's log takes every line.
    Session.OnLog = [](TMsnSession&, const std::string& line) { benchmark::DoNotOptimize(line.data()); };
    Session.OnMessage = [this](TMsnSession&, const std::string& header, const std::string&,
                               const std::u16string&, const std::u16string& body) {
      // What the plug-in does with a text message before it reaches the host.
      THeaderList headers = ParseHeaders(header);
      if (ClassifyPayload(headers, body) != TMsnPayloadKind::Text) return;
      TKivFontInfo font{};
      std::u16string face;
      DecodeFontHeaders(headers.Value("X-MMS-IM-Format"), headers.Value("X-KIV-IM-Format"), font, face);
      InOrder = InOrder && Received < MessagesEachWay && body == Text(Received) && face == u"MS UI Gothic";
      ++Received;
    };
  }
};

class TSessionChat {
 public:
  // Logs both sessions in and waits until each has the other as a member.
  bool Open() {
    Alice_.Session.ConnectSwitchboard("127.0.0.1", Relay_.Port(), "alice@example.com", "1.2", "");
    if (!Authenticating(Alice_)) return false;
    Relay_.Admit(0, "alice@example.com", "Alice");
    Bob_.Session.ConnectSwitchboard("127.0.0.1", Relay_.Port(), "bob@example.com", "3.4", "11752013");
    if (!Authenticating(Bob_)) return false;
    Relay_.Admit(1, "bob@example.com", "Bob");
    return RunLoopUntil([&] { return Alice_.Session.Members.Count() == 1 && Bob_.Session.Members.Count() == 1; },
                    std::chrono::seconds(5));
  }
  void Send(int sequence) {
    Alice_.Session.SendMsg(BuildMessagePayload(Text(sequence), Font));
    Bob_.Session.SendMsg(BuildMessagePayload(Text(sequence), Font));
  }
  bool AllReceived() const { return Alice_.Received == MessagesEachWay && Bob_.Received == MessagesEachWay; }
  bool InOrder() const { return Alice_.InOrder && Bob_.InOrder; }

 private:
  static bool Authenticating(TSessionSide& side) {
    return RunLoopUntil([&] { return side.Session.State == TMsnSession::StateAuthenticating; }, std::chrono::seconds(5));
  }

  TSwitchboardRelay Relay_;
  TSessionSide Alice_, Bob_;
};

// --- the baseline: plain sockets on the same loop --------------------------------------------

// The MSG commands with their payloads as a session sends them, message after message.
const std::vector<std::string>& SentCommands() {
  static const std::vector<std::string> commands = [] {
    std::vector<std::string> all;
    for (int i = 0; i < MessagesEachWay; ++i) {
      std::string payload = platform::Utf16ToUtf8(BuildMessagePayload(Text(i), Font));
      all.push_back("MSG " + std::to_string(i + 1) + " U " + std::to_string(payload.size()) + "\r\n" + payload);
    }
    return all;
  }();
  return commands;
}

std::string_view PayloadOf(std::string_view command) { return command.substr(command.find("\r\n") + 2); }

// A non-blocking client socket watched by the loop: what the system does not take at once waits
// and goes out when it has room; what comes is cut into lines and MSG payloads, each payload
// compared with the one sent under the same number.
class TPlainSide {
 public:
  bool Connect(std::uint16_t port) {
    Fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in relay{};
    relay.sin_family = AF_INET;
    relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    relay.sin_port = htons(port);
    if (::connect(Fd_, reinterpret_cast<sockaddr*>(&relay), sizeof relay) != 0) return false;
    ::fcntl(Fd_, F_SETFL, O_NONBLOCK);
    return kivsys_watch_fd(Fd_, KIVSYS_READ, &Ready, this) == 0;
  }
  ~TPlainSide() {
    if (Fd_ < 0) return;
    kivsys_unwatch_fd(Fd_);
    ::close(Fd_);
  }

  void Send(std::string_view bytes) {
    if (Queue_.empty()) bytes.remove_prefix(SendSome(bytes));
    if (bytes.empty()) return;
    if (Queue_.empty()) kivsys_watch_fd(Fd_, KIVSYS_READ | KIVSYS_WRITE, &Ready, this);
    Queue_ += bytes;
  }

  int Received = 0;
  bool InOrder = true;

 private:
  static void Ready(void* context, int, int events) {
    auto& side = *static_cast<TPlainSide*>(context);
    if (events & KIVSYS_WRITE) side.Flush();
    if (events & KIVSYS_READ) side.Read();
  }

  std::size_t SendSome(std::string_view bytes) {
    ssize_t sent = ::send(Fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return sent > 0 ? std::size_t(sent) : 0;
  }
  void Flush() {
    QueueStart_ += SendSome(std::string_view(Queue_).substr(QueueStart_));
    if (QueueStart_ < Queue_.size()) return;
    Queue_.clear();
    QueueStart_ = 0;
    kivsys_watch_fd(Fd_, KIVSYS_READ, &Ready, this);
  }

  void Read() {
    char chunk[65536];
    ssize_t count = ::recv(Fd_, chunk, sizeof chunk, 0);
    if (count <= 0) return;
    Buffer_.append(chunk, std::size_t(count));
    std::size_t start = 0;
    while (const void* found = std::memchr(Buffer_.data() + start, '\n', Buffer_.size() - start)) {
      std::size_t lineEnd = std::size_t(static_cast<const char*>(found) - Buffer_.data()) + 1;
      std::string_view line = std::string_view(Buffer_).substr(start, lineEnd - start);
      std::size_t length = 0;
      if (line.starts_with("MSG "))
        std::from_chars(line.data() + line.rfind(' ') + 1, line.data() + line.size() - 2, length);
      if (Buffer_.size() - lineEnd < length) break;
      // Only the messages come: any other line counts as one that does not match.
      std::string_view payload = std::string_view(Buffer_).substr(lineEnd, length);
      InOrder = InOrder && Received < MessagesEachWay && payload == PayloadOf(SentCommands()[Received]);
      ++Received;
      start = lineEnd + length;
    }
    Buffer_.erase(0, start);
  }

  int Fd_ = -1;
  std::string Queue_;  // bytes the system has not taken yet, from QueueStart_ on
  std::size_t QueueStart_ = 0;
  std::string Buffer_;  // bytes received that make no whole item yet
};

class TPlainChat {
 public:
  bool Open() {
    if (!Alice_.Connect(Relay_.Port())) return false;
    Relay_.Admit(0, "alice@example.com", "Alice");
    if (!Bob_.Connect(Relay_.Port())) return false;
    Relay_.Admit(1, "bob@example.com", "Bob");
    return true;
  }
  void Send(int sequence) {
    const std::string& command = SentCommands()[std::size_t(sequence)];
    Alice_.Send(command);
    Bob_.Send(command);
  }
  bool AllReceived() const { return Alice_.Received == MessagesEachWay && Bob_.Received == MessagesEachWay; }
  bool InOrder() const { return Alice_.InOrder && Bob_.InOrder; }

 private:
  TSwitchboardRelay Relay_;
  TPlainSide Alice_, Bob_;
};

// --- the runs --------------------------------------------------------------------------------

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Each iteration opens a chat (untimed), sends every message from both sides, reading as it goes
// the way a chat does, and waits until both have all of them.
template <typename Chat>
void Messages(benchmark::State& state) {
  double wallSeconds = 0, mainThreadSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto chat = std::make_unique<Chat>();
    if (!chat->Open()) {
      state.SkipWithError("no chat");
      break;
    }
    state.ResumeTiming();

    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = ThreadSeconds();
    for (int i = 0; i < MessagesEachWay; ++i) {
      chat->Send(i);
      if (i % 100 == 0) kivsys_run_once(0);
    }
    bool all = RunLoopUntil([&] { return chat->AllReceived(); }, std::chrono::seconds(60));
    mainThreadSeconds += ThreadSeconds() - cpuStart;
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    state.PauseTiming();
    if (!all || !chat->InOrder()) state.SkipWithError("messages lost or out of order");
    chat.reset();
    state.ResumeTiming();
  }
  const double messages = 2.0 * MessagesEachWay * double(state.iterations());
  state.counters["messages_per_second"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
  state.counters["us_per_message"] = wallSeconds * 1e6 / messages;
  state.counters["main_thread_us_per_message"] = mainThreadSeconds * 1e6 / messages;
}

void SwitchboardMessages(benchmark::State& state) { Messages<TSessionChat>(state); }
void PlainMessages(benchmark::State& state) { Messages<TPlainChat>(state); }

}  // namespace

BENCHMARK(SwitchboardMessages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(PlainMessages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

[[maybe_unused]] const bool kRatios = [] {
  const std::string figure = "SwitchboardMessages/iterations:1/real_time";
  const std::string baseline = "PlainMessages/iterations:1/real_time";
  return RegisterRatios({{figure, baseline, "us_per_message"}, {figure, baseline, "main_thread_us_per_message"}});
}();
