// The notification connection's receive path on lines that create nothing (LST lines of no list,
// ILN lines for nobody known): cutting, tokenising, masking, logging and dispatching, against a
// plain CR LF split of the same bytes with memchr.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "notification/MsnConnection.h"
#include "harness/ListStream.h"
#include "harness/MemchrSplit.h"
#include "harness/Ratios.h"

namespace {

constexpr int kContacts = 10000;

void ReceivePath(benchmark::State& state) {
  const std::string stream = ListStream(kContacts, 0);
  constexpr std::size_t kRead = 64 * 1024;
  for (auto _ : state) {
    state.PauseTiming();
    auto connection = std::make_unique<TMsnConnection>();
    connection->State = TMsnConnection::StateSignedIn;
    std::size_t logged = 0;
    connection->OnLog = [&logged](TMsnConnection&, const std::string& line) { logged += line.size(); };
    state.ResumeTiming();
    for (std::size_t at = 0; at < stream.size(); at += kRead)
      connection->HandleReceived(std::string_view(stream).substr(at, kRead));
    benchmark::DoNotOptimize(logged);
    if (connection->ListReceived != kContacts) state.SkipWithError("list incomplete");
    state.PauseTiming();
    connection.reset();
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
