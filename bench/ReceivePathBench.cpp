// The notification connection's receive path on lines that create nothing (LST lines of no list,
// ILN lines for nobody known): cutting, tokenising, masking, logging and dispatching, against a
// plain CR LF split of the same bytes with memchr.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "harness/Connections.h"
#include "harness/ListStream.h"
#include "harness/MemchrSplit.h"
#include "harness/Ratios.h"

namespace {

constexpr int kContacts = 10000;

void ReceivePath(benchmark::State& state) {
  const std::string stream = ListStream(kContacts, 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto logged = std::make_unique<TLoggedConnection>();
    state.ResumeTiming();
    TimedFeed(logged->Connection, stream);
    benchmark::DoNotOptimize(logged->Logged);
    if (logged->Connection.ListReceived != kContacts) state.SkipWithError("list incomplete");
    state.PauseTiming();
    logged.reset();
    state.ResumeTiming();
  }
  CountPerContact(state, kContacts);
}

void MemchrSplit(benchmark::State& state) {
  const std::string stream = ListStream(kContacts, 0);
  for (auto _ : state) SplitAtCrLf(stream);
  CountPerContact(state, kContacts);
}

}  // namespace

BENCHMARK(ReceivePath)->Unit(benchmark::kMillisecond);
BENCHMARK(MemchrSplit)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = RegisterRatios({{"ReceivePath", "MemchrSplit", "per_contact"}});
