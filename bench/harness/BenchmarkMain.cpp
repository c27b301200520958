// The main of every benchmark program: the usual table, then the registered ratios. With
// --benchmark_repetitions each run's fastest repetition counts: on a shared machine the noise only
// ever adds time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "Ratios.h"

namespace {

std::vector<TRatio>& Registered() {
  static std::vector<TRatio> ratios;
  return ratios;
}

// Remembers, for each run name and counter, the smallest value any repetition gave.
class TRecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      for (const auto& [name, counter] : run.counters) {
        auto [at, fresh] = Best.try_emplace(run.benchmark_name() + " " + name, counter.value);
        if (!fresh) at->second = std::min(at->second, counter.value);
      }
    }
  }

  std::map<std::string, double> Best;  // "run counter" -> value
};

}  // namespace

bool RegisterRatios(std::initializer_list<TRatio> ratios) {
  Registered().insert(Registered().end(), ratios);
  return true;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const TRatio& ratio : Registered()) {
    auto figure = reporter.Best.find(ratio.Figure + " " + ratio.Counter);
    auto baseline = reporter.Best.find(ratio.Baseline + " " + ratio.Counter);
    if (figure == reporter.Best.end() || baseline == reporter.Best.end() || baseline->second <= 0) continue;
    std::printf("ratio %s / %s (%s): %.2f\n", ratio.Figure.c_str(), ratio.Baseline.c_str(), ratio.Counter.c_str(),
                figure->second / baseline->second);
  }
  benchmark::Shutdown();
  return 0;
}
