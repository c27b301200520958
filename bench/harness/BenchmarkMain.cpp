// The main of every benchmark program: the results in the format --benchmark_format asks for
// (console, json or csv), then the registered ratios, one line each. A program with ratios runs
// ten repetitions, interleaved so that a figure and its baseline meet the same moments of a shared
// machine, and each run's fastest repetition counts: the noise only ever adds time. Options on the
// command line override these.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "Ratios.h"

namespace {

std::vector<TRatio>& Registered() {
  static std::vector<TRatio> ratios;
  return ratios;
}

// The value of the last --name=value among args, or fallback.
std::string_view OptionValue(const std::vector<char*>& args, std::string_view name, std::string_view fallback) {
  std::string_view value = fallback;
  for (const char* arg : args) {
    std::string_view text = arg ? arg : "";
    if (text.starts_with(name) && text.size() > name.size() && text[name.size()] == '=')
      value = text.substr(name.size() + 1);
  }
  return value;
}

// The reporter that the options ask for, as the library would make it; null for an unknown format.
std::unique_ptr<benchmark::BenchmarkReporter> ShownReporter(const std::vector<char*>& args) {
  std::string_view format = OptionValue(args, "--benchmark_format", "console");
  if (format == "json") return std::make_unique<benchmark::JSONReporter>();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (format == "csv") return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
  if (format != "console") return nullptr;
  std::string_view color = OptionValue(args, "--benchmark_color", "auto");
  bool colored = color == "auto" ? ::isatty(STDOUT_FILENO) != 0
                                 : color == "true" || color == "yes" || color == "1";
  return std::make_unique<benchmark::ConsoleReporter>(colored ? benchmark::ConsoleReporter::OO_ColorTabular
                                                              : benchmark::ConsoleReporter::OO_Tabular);
}

// Shows every result through the reporter the options chose and remembers, for each run name and
// counter, the smallest value any repetition gave.
class TRecordingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit TRecordingReporter(std::unique_ptr<benchmark::BenchmarkReporter> shown) : Shown_(std::move(shown)) {}

  bool ReportContext(const Context& context) override { return Shown_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    Shown_->ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      for (const auto& [name, counter] : run.counters) {
        auto [at, fresh] = Best.try_emplace(run.benchmark_name() + " " + name, counter.value);
        if (!fresh) at->second = std::min(at->second, counter.value);
      }
    }
  }
  void Finalize() override { Shown_->Finalize(); }

  std::map<std::string, double> Best;  // "run counter" -> value

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> Shown_;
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
  std::unique_ptr<benchmark::BenchmarkReporter> shown = ShownReporter(args);
  if (!shown) {
    std::fprintf(stderr, "unknown --benchmark_format (console, json or csv)\n");
    return 1;
  }
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRecordingReporter reporter(std::move(shown));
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
