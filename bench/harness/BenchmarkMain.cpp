// The main of every benchmark program: the usual table, then the registered ratios. A program
// with ratios runs ten repetitions, interleaved so that a figure and its baseline meet the same
// moments of a shared machine, and each run's fastest repetition counts: the noise only ever adds
// time. Options on the command line override these.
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
  std::vector<char*> args(argv, argv + argc + 1);  // with its closing null
  char repetitions[] = "--benchmark_repetitions=10";
  char interleaved[] = "--benchmark_enable_random_interleaving=true";
  if (!Registered().empty()) args.insert(args.begin() + 1, {repetitions, interleaved});
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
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
