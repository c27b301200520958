// The contact list arriving after sign-in, fed through the connection's receive path in 64 KiB
// reads, every LST line putting its contact into three lists. The time per contact must stay flat
// from 100 to 100,000 contacts: the ratios compare each size with 100 contacts.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "notification/MsnConnection.h"
#include "harness/ListStream.h"
#include "harness/Ratios.h"

namespace {

constexpr int kBits = 11;  // FL, AL and RL

void SignInList(benchmark::State& state) {
  const int contacts = static_cast<int>(state.range(0));
  const std::string stream = ListStream(contacts, kBits);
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
    if (!synchronized || connection->ForwardList.Count() != contacts) state.SkipWithError("list incomplete");
    state.PauseTiming();
    connection.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  CountPerContact(state, contacts);
}

}  // namespace

BENCHMARK(SignInList)->ArgName("contacts")->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = RegisterRatios({
    {"SignInList/contacts:1000", "SignInList/contacts:100", "per_contact"},
    {"SignInList/contacts:10000", "SignInList/contacts:100", "per_contact"},
    {"SignInList/contacts:100000", "SignInList/contacts:100", "per_contact"},
});
