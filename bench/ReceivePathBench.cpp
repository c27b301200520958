// The notification connection's receive path on lines that create nothing (LST lines of no list,
// ILN lines for nobody known): cutting, tokenising, masking, logging and dispatching, against a
// plain CR LF split of the same bytes with memchr.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "notification/MsnConnection.h"
#include "harness/ListStream.h"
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
  const char* const end = stream.data() + stream.size();
  for (auto _ : state) {
    std::size_t lines = 0;
    std::size_t lineBytes = 0;
    const char* start = stream.data();
    for (const char* from = start; const void* found = std::memchr(from, '\n', std::size_t(end - from));) {
      const char* lf = static_cast<const char*>(found);
      if (lf > start && lf[-1] == '\r') {
        ++lines;
        lineBytes += std::size_t(lf - 1 - start);
        start = lf + 1;
      }
      from = lf + 1;
    }
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(lineBytes);
  }
  CountPerContact(state, kContacts);
}

}  // namespace

BENCHMARK(ReceivePath)->Unit(benchmark::kMillisecond);
BENCHMARK(MemchrSplit)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = RegisterRatios({{"ReceivePath", "MemchrSplit", "per_contact"}});
