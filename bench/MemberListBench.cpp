// Lookup by sign-in name over contact lists of growing size: the cost per lookup should stay flat.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "contacts/MemberList.h"
#include "harness/Ratios.h"

namespace {

std::string ContactName(int i) { return "contact" + std::to_string(i) + "@example.jp"; }

// Time per lookup, the figure compared across list sizes.
void CountPerLookup(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.counters["per_lookup"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MemberListFind(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TMsnMemberList list;
  for (int i = 0; i < count; ++i) list.Add(ContactName(i));
  // Names looked up in a random order, so that a scan would pay half the list on average.
  std::vector<std::string> names;
  std::mt19937 random(1);
  for (int i = 0; i < 1024; ++i) names.push_back(ContactName(int(random() % unsigned(count))));
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.Find(names[next]));
    next = (next + 1) % names.size();
  }
  CountPerLookup(state);
}
BENCHMARK(BM_MemberListFind)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// IndexOf after a deletion near the front, the order a REM line followed by lookups gives.
void BM_MemberListIndexOf(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TMsnMemberList list;
  for (int i = 0; i < count; ++i) list.Add(ContactName(i));
  list.Delete(0);
  const std::string last = ContactName(count - 1);
  for (auto _ : state) benchmark::DoNotOptimize(list.IndexOf(last));
  CountPerLookup(state);
}
BENCHMARK(BM_MemberListIndexOf)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

// Each size against the smallest list: flat is 1.
[[maybe_unused]] const bool kRatios = RegisterRatios({
    {"BM_MemberListFind/1000", "BM_MemberListFind/100", "per_lookup"},
    {"BM_MemberListFind/10000", "BM_MemberListFind/100", "per_lookup"},
    {"BM_MemberListFind/100000", "BM_MemberListFind/100", "per_lookup"},
    {"BM_MemberListIndexOf/1000", "BM_MemberListIndexOf/100", "per_lookup"},
    {"BM_MemberListIndexOf/10000", "BM_MemberListIndexOf/100", "per_lookup"},
    {"BM_MemberListIndexOf/100000", "BM_MemberListIndexOf/100", "per_lookup"},
});
