// Figures as ratios against a baseline measured in the same run. Timings on a shared machine drift
// from run to run by more than the effects worth measuring; a figure and its baseline drift
// together, so their ratio holds.
#pragma once

#include <initializer_list>
#include <string>

struct TRatio {
  std::string Figure;    // a run's name as the table shows it, e.g. "SignInList/contacts:100000"
  std::string Baseline;  // the run it is divided by
  std::string Counter;   // the user counter compared; both runs must have it
};

// Registers ratios that the benchmark main prints after the table, one line each, for every
// ratio whose two runs were selected. Call at namespace scope: the returned value only lets the
// call stand as an initialiser.
bool RegisterRatios(std::initializer_list<TRatio> ratios);
