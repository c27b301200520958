// How long the entries into the plug-in held the host's thread: a distribution in steps of 10 µs
// up to 100 ms (longer entries are kept one by one), and per kind of entry the count and the
// longest, with the step of the run it came in. Its memory is taken once, at construction, so that
// measuring does not grow the process it measures.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "HostTypes.h"

namespace load {

class HoldTimes {
 public:
  HoldTimes();

  void Add(kivhost::EntryKind kind, std::chrono::nanoseconds held, const std::string& during);

  std::int64_t Count() const { return Count_; }
  // The shortest time that at least the fraction q of the entries took no longer than (to 10 µs).
  std::chrono::nanoseconds Quantile(double q) const;
  std::chrono::nanoseconds Longest() const { return Longest_; }
  std::int64_t LongerThan(std::chrono::nanoseconds limit) const;

  // A few lines: count, median, 99th and 99.9th percentiles, the longest and those above limit,
  // then each kind.
  void Print(std::ostream& out, std::chrono::nanoseconds limit) const;

 private:
  struct Kind {
    std::int64_t Count = 0;
    std::chrono::nanoseconds Longest{0};
    std::string LongestDuring;
  };

  std::vector<std::int64_t> Steps_;             // entries by their time in steps of Step
  std::vector<std::chrono::nanoseconds> Beyond_;  // each entry past the last step
  std::map<kivhost::EntryKind, Kind> Kinds_;
  std::int64_t Count_ = 0;
  std::chrono::nanoseconds Longest_{0};
};

const char* EntryKindName(kivhost::EntryKind kind);

}  // namespace load
