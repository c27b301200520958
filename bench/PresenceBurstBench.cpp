// A presence burst: every contact of an account of 10,000 changing status once, as NLN lines
// through the notification connection's receive path and the plug-in's handlers to the host
// calls they make (the contact's name and status, the communication log line), against a plain
// CR LF split of the same bytes with memchr. The host only counts the calls, so that the time is
// the plug-in's own.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "config/Config.h"
#include "harness/Connections.h"
#include "harness/CountingHost.h"
#include "harness/ListStream.h"
#include "harness/MemchrSplit.h"
#include "harness/Ratios.h"
#include "plugin/MsnPluginMain.h"

namespace {

constexpr int kContacts = 10000;

// Every contact of ListStream announced with the status code.
std::string Burst(const std::string& code) {
  std::string stream;
  for (int i = 0; i < kContacts; ++i)
    stream += "NLN " + code + " contact" + std::to_string(i) + "@example.com Contact%20" + std::to_string(i) + "\r\n";
  return stream;
}

// The plug-in's main object in the counting host, with one account signed in whose 10,000
// contacts (in the forward, allow and reverse lists) are online.
class SignedInPlugin {
 public:
  SignedInPlugin() {
    Main.InitPlugin(Host.Table());
    // No server: the sign-in ends at once, and the list arrives as the server would send it.
    MsnConfig.MsnHost.clear();
    TKivConnectRecord record{sizeof(TKivConnectRecord), "user@example.com", "password", 1, 0};
    Host.CallPlugin("Protocol/MSNP8/Connection/Connect", reinterpret_cast<TKivWord>(&record));
    Connection().State = TMsnConnection::StateSignedIn;
    FeedInReads(Connection(), ListStream(kContacts, 11));
  }

  TMsnConnection& Connection() { return Main.Connections.Items(0); }

  TCountingHost Host;
  TMsnPluginMain Main;
};

void PresenceBurst(benchmark::State& state) {
  SignedInPlugin plugin;
  // Busy and away by turns: every line of every burst is a change.
  const std::array<std::string, 2> bursts = {Burst("BSY"), Burst("AWY")};
  if (plugin.Connection().ForwardList.Count() != kContacts) state.SkipWithError("list incomplete");
  std::size_t turn = 0;
  const std::int64_t callsBefore = plugin.Host.Calls();
  for (auto _ : state) TimedFeed(plugin.Connection(), bursts[turn++ % 2]);
  const TMsnMember& last = plugin.Connection().ForwardList.Items(kContacts - 1);
  if (last.Status != (turn % 2 ? 2 : 5)) state.SkipWithError("the burst did not arrive");
  CountPerContact(state, kContacts);
  state.counters["host_calls_per_contact"] =
      double(plugin.Host.Calls() - callsBefore) / (double(kContacts) * double(state.iterations()));
}

void MemchrSplit(benchmark::State& state) {
  const std::string stream = Burst("BSY");
  for (auto _ : state) SplitAtCrLf(stream);
  CountPerContact(state, kContacts);
}

}  // namespace

BENCHMARK(PresenceBurst)->Unit(benchmark::kMillisecond);
BENCHMARK(MemchrSplit)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = RegisterRatios({{"PresenceBurst", "MemchrSplit", "per_contact"}});
