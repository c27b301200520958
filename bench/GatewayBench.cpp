// 1,000 chat messages each way between two sessions of the plug-in's own on the shared loop,
// through the messenger's HTTP gateway on loopback: a gateway in front of a small relay that
// passes every MSG on to the other side, as a switchboard does. The baseline is the same two
// sessions over TCP to the same relay. Each side checks that it got all of the other's messages,
// in order. Counters: wall time per message (both ways together) and, through the gateway, the HTTP
// requests per message (polls included). The ratio says how much longer a message takes through
// the gateway, whose requests go one at a time per session and whose polls wait between answers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "harness/GatewayFront.h"
#include "harness/Ratios.h"
#include "harness/RunLoop.h"
#include "harness/SwitchboardRelay.h"
#include "kivsys.h"
#include "support/GatewayFarewell.h"
#include "switchboard/MessageFormat.h"
#include "switchboard/MsnSession.h"

namespace {

constexpr int MessagesEachWay = 1000;
const TKivFontInfo Font{0, u"MS UI Gothic", 128, 9, 0xFF, -1, 2};

std::u16string Text(int sequence) {
  std::string text = "gateway message " + std::to_string(sequence);
  return std::u16string(text.begin(), text.end());
}

// One side: its session and whether the other's messages came whole and in order.
struct TSide {
  TMsnSession Session;
  int Received = 0;
  bool InOrder = true;

  TSide() {
    Session.OnActivate = [](TMsnSession& session) { session.SessionHandle = 1; };
    Session.OnMessage = [this](TMsnSession&, const std::string&, const std::string&, const std::u16string&,
                               const std::u16string& body) {
      InOrder = InOrder && body == Text(Received);
      ++Received;
    };
  }
};

class TChat {
 public:
  explicit TChat(bool throughGateway) {
    if (throughGateway) Front_ = std::make_unique<TGatewayFront>(Relay_.Port());
    for (TSide* side : {&*Alice_, &*Bob_})
      if (Front_) side->Session.Socket.Gateway = {"127.0.0.1", Front_->Port(), TGatewayUse::Always, 30000};
  }
  // The sessions' last OUT reaches the gateway before it goes: else it might reach whatever
  // listens on its port next.
  ~TChat() {
    Alice_.reset();
    Bob_.reset();
    RunLoopUntil([] { return GatewayFarewellsUnderWay() == 0; }, std::chrono::seconds(10));
  }

  // Logs both sessions in and waits until each has the other as a member.
  bool Open() {
    Alice_->Session.ConnectSwitchboard("127.0.0.1", Relay_.Port(), "alice@example.com", "1.2", "");
    if (!Authenticating(*Alice_)) return false;
    Relay_.Admit(0, "alice@example.com", "Alice");
    Bob_->Session.ConnectSwitchboard("127.0.0.1", Relay_.Port(), "bob@example.com", "3.4", "11752013");
    if (!Authenticating(*Bob_)) return false;
    Relay_.Admit(1, "bob@example.com", "Bob");
    return RunLoopUntil([&] { return Alice_->Session.Members.Count() == 1 && Bob_->Session.Members.Count() == 1; },
                    std::chrono::seconds(10));
  }
  void Send(int sequence) {
    Alice_->Session.SendMsg(BuildMessagePayload(Text(sequence), Font));
    Bob_->Session.SendMsg(BuildMessagePayload(Text(sequence), Font));
  }
  bool AllReceived() const { return Alice_->Received == MessagesEachWay && Bob_->Received == MessagesEachWay; }
  bool InOrder() const { return Alice_->InOrder && Bob_->InOrder; }
  std::uint64_t Requests() const { return Front_ ? Front_->Requests() : 0; }

 private:
  // Connected (to the relay, or to the gateway with the opening request on its way).
  static bool Authenticating(TSide& side) {
    return RunLoopUntil([&] { return side.Session.State == TMsnSession::StateAuthenticating; }, std::chrono::seconds(5));
  }

  TSwitchboardRelay Relay_;
  std::unique_ptr<TGatewayFront> Front_;
  std::optional<TSide> Alice_{std::in_place}, Bob_{std::in_place};
};

// Each iteration opens a chat (untimed), sends every message from both sides, reading as it goes,
// and waits until both have all of them.
void Messages(benchmark::State& state, bool throughGateway) {
  double wallSeconds = 0;
  double requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto chat = std::make_unique<TChat>(throughGateway);
    if (!chat->Open()) {
      state.SkipWithError("no chat");
      break;
    }
    std::uint64_t requestsBefore = chat->Requests();
    state.ResumeTiming();

    auto wallStart = std::chrono::steady_clock::now();
    for (int i = 0; i < MessagesEachWay; ++i) {
      chat->Send(i);
      if (i % 100 == 0) kivsys_run_once(0);
    }
    bool all = RunLoopUntil([&] { return chat->AllReceived(); }, std::chrono::seconds(120));
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    requests += double(chat->Requests() - requestsBefore);

    state.PauseTiming();
    if (!all || !chat->InOrder()) state.SkipWithError("messages lost or out of order");
    chat.reset();
    state.ResumeTiming();
  }
  const double messages = 2.0 * MessagesEachWay * double(state.iterations());
  state.counters["us_per_message"] = wallSeconds * 1e6 / messages;
  if (throughGateway) state.counters["http_requests_per_message"] = requests / messages;
}

void GatewayMessages(benchmark::State& state) { Messages(state, true); }
void TcpMessages(benchmark::State& state) { Messages(state, false); }

}  // namespace

BENCHMARK(GatewayMessages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(TcpMessages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

[[maybe_unused]] const bool kRatios = [] {
  return RegisterRatios({{"GatewayMessages/iterations:3/real_time", "TcpMessages/iterations:3/real_time", "us_per_message"}});
}();
