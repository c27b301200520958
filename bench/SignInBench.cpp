// The contact list arriving after sign-in, fed through the connection's receive path in 64 KiB
// reads, every LST line putting its contact into three lists. The time per contact must stay flat
// from 100 to 100,000 contacts: the ratios compare each size with 100 contacts.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "harness/Connections.h"
#include "harness/ListStream.h"
#include "harness/Ratios.h"

namespace {

constexpr int kBits = 11;  // FL, AL and RL

void SignInList(benchmark::State& state) {
  // glibc hands the heap's top back to the system once a large block is freed (from 10,000
  // contacts on, the index of a list is one), and the next iteration faults the list's memory in
  // again page by page, where a small list finds its memory still there: kept, every size runs on
  // a heap as warm as the smallest one does.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 25);
  const int contacts = static_cast<int>(state.range(0));
  const std::string stream = ListStream(contacts, kBits);
  for (auto _ : state) {
    state.PauseTiming();
    auto logged = std::make_unique<TLoggedConnection>();
    bool synchronized = false;
    logged->Connection.OnListSynchronized = [&synchronized](TMsnConnection&, std::int32_t) { synchronized = true; };
    state.ResumeTiming();
    TimedFeed(logged->Connection, stream);
    benchmark::DoNotOptimize(logged->Logged);
    if (!synchronized || logged->Connection.ForwardList.Count() != contacts) state.SkipWithError("list incomplete");
    state.PauseTiming();
    logged.reset();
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
