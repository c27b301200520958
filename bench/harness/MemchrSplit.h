// The baseline of the receive-path figures: a plain CR LF split of the same bytes with memchr,
// counting the lines and their bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <string_view>

inline void SplitAtCrLf(std::string_view bytes) {
  const char* const end = bytes.data() + bytes.size();
  std::size_t lines = 0;
  std::size_t lineBytes = 0;
  const char* start = bytes.data();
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
