// The contact list arriving after sign-in: the SYN answer, one LST line per contact, then one ILN
// line per contact, fed through the connection's receive path in 64 KiB reads. The time per
// contact must stay flat from 100 to 100,000 contacts.
#include <benchmark/benchmark.h>

#include <string>

#include "notification/MsnConnection.h"

namespace {

// bits: the list bits of every LST line; 0 makes lines that are cut, logged and counted but
// create no member, which isolates the framing from the contact model.
std::string ListStream(int contacts, int bits) {
  std::string stream = "SYN 4 1 " + std::to_string(contacts) + " 1\r\nGTC A\r\nBLP AL\r\nLSG 0 Other%20Contacts 0\r\n";
  for (int i = 0; i < contacts; ++i)
    stream += "LST contact" + std::to_string(i) + "@example.com Contact%20" + std::to_string(i) + " " +
              std::to_string(bits) + " 0\r\n";
  for (int i = 0; i < contacts; ++i)
    stream += "ILN 5 NLN contact" + std::to_string(i) + "@example.com Contact%20" + std::to_string(i) + "\r\n";
  return stream;
}

void SignInList(benchmark::State& state) {
  const int contacts = static_cast<int>(state.range(0));
  const int bits = static_cast<int>(state.range(1));
  const std::string stream = ListStream(contacts, bits);
  constexpr std::size_t kRead = 64 * 1024;
  for (auto _ : state) {
    state.PauseTiming();
    auto connection = std::make_unique<TMsnConnection>();
    connection->State = TMsnConnection::StateSignedIn;
    std::size_t logged = 0;
    connection->OnLog = [&logged](TMsnConnection&, const std::string& line) { logged += line.size(); };
    bool synchronized = false;
    connection->OnListSynchronized = [&synchronized](TMsnConnection&, std::int32_t) { synchronized = true; };
    state.ResumeTiming();
    for (std::size_t at = 0; at < stream.size(); at += kRead)
      connection->HandleReceived(std::string_view(stream).substr(at, kRead));
    benchmark::DoNotOptimize(logged);
    if (!synchronized || connection->ForwardList.Count() != (bits ? contacts : 0)) state.SkipWithError("list incomplete");
    state.PauseTiming();
    connection.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["per_contact"] =
      benchmark::Counter(static_cast<double>(contacts), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(SignInList)
    ->ArgsProduct({{100, 1000, 10000, 100000}, {11, 0}})
    ->ArgNames({"contacts", "bits"})
    ->Unit(benchmark::kMillisecond);
