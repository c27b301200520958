// The contact list as the server sends it after sign-in: the SYN answer, one LST line per contact,
// then one ILN line per contact.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// bits: the list bits of every LST line; 0 makes lines that are cut, logged and counted but create
// no member, and ILN lines for nobody known.
inline std::string ListStream(int contacts, int bits) {
  std::string stream = "SYN 4 1 " + std::to_string(contacts) + " 1\r\nGTC A\r\nBLP AL\r\nLSG 0 Other%20Contacts 0\r\n";
  for (int i = 0; i < contacts; ++i)
    stream += "LST contact" + std::to_string(i) + "@example.com Contact%20" + std::to_string(i) + " " +
              std::to_string(bits) + " 0\r\n";
  for (int i = 0; i < contacts; ++i)
    stream += "ILN 5 NLN contact" + std::to_string(i) + "@example.com Contact%20" + std::to_string(i) + "\r\n";
  return stream;
}

// The counter "per_contact": time per contact of the stream.
inline void CountPerContact(benchmark::State& state, int contacts) {
  state.counters["per_contact"] = benchmark::Counter(
      static_cast<double>(contacts), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
