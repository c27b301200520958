/*
 * Collects how long entries held control and answers quantiles and counts over a limit. Add sorts
 * each time into steps of fixed width, keeping the exact time only for those past the last step,
 * and tracks the longest per kind of entry. Memory therefore grows only with the long ones.
 * Quantile and LongerThan walk the steps first and then the exact times, and Print combines both
 * into a report.
 */
#include "HoldTimes.h"

#include <algorithm>
#include <cstdio>

namespace load {
namespace {

constexpr std::chrono::nanoseconds Step = std::chrono::microseconds(10);
constexpr std::size_t StepCount = 10000;  // up to 100 ms

// Two decimals of a millisecond are 10 µs, the width of one step.
std::string Milliseconds(std::chrono::nanoseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", std::chrono::duration<double, std::milli>(time).count());
  return text;
}

}  // namespace

// Without a default case, compilers can warn when a new kind has no name here.
const char* EntryKindName(kivhost::EntryKind kind) {
  switch (kind) {
    case kivhost::EntryKind::Socket: return "socket notification";
    case kivhost::EntryKind::Timer: return "timer";
    case kivhost::EntryKind::Posted: return "posted work";
    case kivhost::EntryKind::Message: return "window message";
    case kivhost::EntryKind::Service: return "service call";
    case kivhost::EntryKind::Export: return "export";
  }
  return "?";
}

// Reserves room up front so that Add seldom has to allocate while times are being taken. This also
// creates an entry for every kind listed, used or not.
HoldTimes::HoldTimes() : Steps_(StepCount, 0) {
  Beyond_.reserve(1000);
  for (auto kind : {kivhost::EntryKind::Socket, kivhost::EntryKind::Timer, kivhost::EntryKind::Posted,
                    kivhost::EntryKind::Message, kivhost::EntryKind::Service, kivhost::EntryKind::Export})
    Kinds_[kind].LongestDuring.reserve(64);
}

void HoldTimes::Add(kivhost::EntryKind kind, std::chrono::nanoseconds held, const std::string& during) {
  ++Count_;
  Longest_ = std::max(Longest_, held);
  // Rounds down: 25 µs falls into step 2, which covers 20 µs up to but not including 30 µs.
  // Exactly 100 ms is step 10000 and goes to Beyond_.
  auto step = static_cast<std::size_t>(held / Step);
  if (step < StepCount)
    ++Steps_[step];
  else
    Beyond_.push_back(held);
  Kind& entry = Kinds_[kind];
  ++entry.Count;
  // Of equal times the first keeps its description.
  if (held > entry.Longest) {
    entry.Longest = held;
    entry.LongestDuring = during;
  }
}

std::chrono::nanoseconds HoldTimes::Quantile(double q) const {
  if (Count_ == 0) return {};
  // Rounds the rank up: for the median of 5 entries, 2.5 + 0.999999 is cut to 3, the third
  // shortest.
  auto wanted = static_cast<std::int64_t>(q * double(Count_) + 0.999999);
  std::int64_t seen = 0;
  // Answers the upper edge of the step where the running count reaches the rank, so a result can
  // be up to 10 µs too high but not too low.
  for (std::size_t step = 0; step < StepCount; ++step)
    if ((seen += Steps_[step]) >= wanted) return Step * static_cast<std::int64_t>(step + 1);
  // Beyond_ is in order of arrival, so a copy is sorted and this method can stay const.
  std::vector<std::chrono::nanoseconds> beyond = Beyond_;
  std::sort(beyond.begin(), beyond.end());
  // The steps hold the first seen entries: with 98 seen and rank 99, the index is 0, the shortest
  // of the long ones.
  return beyond[std::min(beyond.size() - 1, static_cast<std::size_t>(wanted - seen - 1))];
}

std::int64_t HoldTimes::LongerThan(std::chrono::nanoseconds limit) const {
  std::int64_t count = 0;
  // Starts at the step containing the limit, 5000 for 50 ms, so the count is exact only to one
  // step. From 100 ms on the loop is skipped and only exact times count.
  for (std::size_t step = static_cast<std::size_t>(limit / Step); step < StepCount; ++step) count += Steps_[step];
  for (std::chrono::nanoseconds held : Beyond_)
    if (held > limit) ++count;
  return count;
}

void HoldTimes::Print(std::ostream& out, std::chrono::nanoseconds limit) const {
  out << "  " << Count_ << " entries; median " << Milliseconds(Quantile(0.5)) << ", 99th percentile "
      << Milliseconds(Quantile(0.99)) << ", 99.9th " << Milliseconds(Quantile(0.999)) << ", longest "
      << Milliseconds(Longest_) << "; longer than " << Milliseconds(limit) << ": " << LongerThan(limit) << "\n";
  for (const auto& [kind, entry] : Kinds_) {
    // Skips the kinds that the constructor created but that never occurred.
    if (entry.Count == 0) continue;
    out << "    " << EntryKindName(kind) << ": " << entry.Count << ", longest " << Milliseconds(entry.Longest)
        << " (after \"" << entry.LongestDuring << "\")\n";
  }
}

}  // namespace load
