// The load run: one plug-in in the test host with many accounts signed in at once against the
// test server, presence changing, many chats and messages (LoadScenario.h), measured:
//   load_run [PLUGIN] [--accounts N] [--contacts N] [--chats N] [--messages N] [--rounds N] [--waves N]
// Reports what was lost or reordered, the process's memory at every step, and how long each entry
// into the plug-in held the host's thread (the entries that ran the Passport exchange, which the
// sign-in makes synchronous, apart). Exits 1 when anything went wrong or an entry held the thread
// for more than 50 ms.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "HoldTimes.h"
#include "IniSettings.h"
#include "KivHost.h"
#include "LoadScenario.h"
#include "ProcessMemory.h"
#include "TempFolder.h"
#include "TestServer.h"

namespace {

using namespace std::chrono_literals;

// Applies to the entries in held, both in its printout and in the verdict of main; the failure
// message there spells out 50 ms itself and has to change together with this value.
constexpr std::chrono::nanoseconds HoldLimit = 50ms;

struct Options {
  std::string Plugin = MSNP8_PLUGIN_PATH;
  load::LoadShape Shape;
};

// Writes the numbers straight into options.Shape through the table of pointers. A flag needs a
// word after it, and a word that does not begin with "--" is the plug-in's path, the last one
// winning: "--chats 8 my.so" sets Chats to 8 and Plugin to my.so. An unknown flag, or a flag at
// the very end, gives false.
bool ParseOptions(int argc, char** argv, Options& options) {
  struct Flag {
    const char* Name;
    int* Value;
  };
  load::LoadShape& shape = options.Shape;
  const Flag flags[] = {{"--accounts", &shape.Accounts}, {"--contacts", &shape.Contacts},
                        {"--chats", &shape.Chats},       {"--messages", &shape.Messages},
                        {"--rounds", &shape.PresenceRounds}, {"--waves", &shape.Waves}};
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    const Flag* flag = nullptr;
    for (const Flag& candidate : flags)
      if (word == candidate.Name) flag = &candidate;
    if (flag && i + 1 < argc) {
      *flag->Value = std::atoi(argv[++i]);
    } else if (!flag && word.rfind("--", 0) != 0) {
      options.Plugin = word;
    } else {
      return false;
    }
  }
  return true;
}

double Megabytes(std::int64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// The first three fields of the file are the load averages over 1, 5 and 15 minutes; if it cannot
// be read they stay empty and the run goes on.
std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The resident size and heap at each step, and the largest seen between steps.
class MemoryRecord {
 public:
  // Room taken ahead, so that the list does not reallocate in the heap being measured. A run with
  // chats makes 5 + waves * (rounds + 3) steps: 2 waves of 5 rounds make 21.
  MemoryRecord() { Steps_.reserve(64); }
  void Step(const std::string& name) {
    // Sampled first, before storing and printing the step can allocate anything.
    load::MemorySample sample = load::SampleMemory();
    Note(sample);
    Steps_.push_back({name, sample});
    std::cout << "  memory after \"" << name << "\": resident " << std::fixed << std::setprecision(1)
              << Megabytes(sample.ResidentBytes) << " MiB, heap in use " << Megabytes(sample.HeapInUseBytes) << " MiB"
              << std::defaultfloat << std::endl;
  }
  // Called at every turn of the scenario's waiting loop, roughly each millisecond, so it samples
  // at most every 250 ms to keep the measuring itself cheap. It catches peaks that fall between
  // two steps.
  void Watch() {
    auto now = std::chrono::steady_clock::now();
    if (now < NextSample_) return;
    NextSample_ = now + 250ms;
    Note(load::SampleMemory());
  }
  void Print(std::ostream& out) const {
    out << std::fixed << std::setprecision(1) << "memory (resident / heap in use, MiB):\n";
    for (const auto& [name, sample] : Steps_)
      out << "  " << std::left << std::setw(32) << name << std::right << std::setw(8)
          << Megabytes(sample.ResidentBytes) << " / " << Megabytes(sample.HeapInUseBytes) << "\n";
    out << "  largest seen: resident " << Megabytes(Peak_.ResidentBytes) << ", heap in use "
        << Megabytes(Peak_.HeapInUseBytes) << "\n"
        << std::defaultfloat;
  }

 private:
  // The two maxima are kept apart and may come from different moments.
  void Note(const load::MemorySample& sample) {
    Peak_.ResidentBytes = std::max(Peak_.ResidentBytes, sample.ResidentBytes);
    Peak_.HeapInUseBytes = std::max(Peak_.HeapInUseBytes, sample.HeapInUseBytes);
  }
  std::vector<std::pair<std::string, load::MemorySample>> Steps_;
  load::MemorySample Peak_;
  std::chrono::steady_clock::time_point NextSample_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: load_run [PLUGIN] [--accounts N] [--contacts N] [--chats N] [--messages N] [--rounds N] "
                 "[--waves N]\n";
    return 2;
  }
  const load::LoadShape& shape = options.Shape;
  // Checked before anything is built from the shape: the scenario's constructor takes remainders
  // by the number of accounts. Exit code 2 means a bad command line, 1 a run that failed.
  if (std::string problem = shape.Problem(); !problem.empty()) {
    std::cerr << "load_run: " << problem << "\n";
    return 2;
  }
  std::cout << "load: " << shape.Accounts << " accounts of " << shape.Contacts << " contacts; " << shape.Waves
            << " waves of " << shape.PresenceRounds << " presence rounds, " << shape.Chats << " chats at once and "
            << shape.Messages << " messages\n"
            << "machine: " << std::thread::hardware_concurrency() << " cores, load average " << LoadAverage()
            << " at the start" << std::endl;

  MemoryRecord memory;
  // These, like during and passportInEntry, are captured by reference in the host's callbacks, so
  // they are declared outside the host's block and outlive it.
  load::HoldTimes held, passport;
  std::string during = "start";
  bool passportInEntry = false;

  testing_server::TestServer server(load::LoadAccounts(shape));
  if (!server.Started()) {
    std::cerr << "load_run: the test server did not start\n";
    return 1;
  }
  TempFolder folder;
  // The plug-in runs from a copy under its own file name, because the path of its settings file is
  // derived from the module's path: the test settings land beside the copy.
  const std::filesystem::path module = folder.Path(std::filesystem::path(options.Plugin).filename().string());
  std::filesystem::copy_file(options.Plugin, module);
  std::string error;
  // Written after the server has started, since its ports are known only then, and before the
  // plug-in is loaded.
  if (!kivhost::WriteIniSettings(kivhost::PluginIniFile(module),
                                 {{"Connection", "MsnHost", "127.0.0.1"},
                                  {"Connection", "MsnPort", std::to_string(server.ports().Dispatch)},
                                  {"Connection", "NexusHost", "localhost:" + std::to_string(server.ports().Https)}},
                                 error)) {
    std::cerr << "load_run: " << error << "\n";
    return 1;
  }
  // Set before the load, as the plug-in lives in this process and shares its environment.
  setenv("MSNP8_CA_FILE", server.ports().CaFile.c_str(), 1);

  int status = 0;
  {
    kivhost::HostOptions hostOptions;
    hostOptions.DownloadsFolder = folder.Path("downloads");
    hostOptions.KeepRecords = false;
    kivhost::KivHost host(hostOptions);
    // The Passport exchange runs inside the entry that sends its ticket.
    host.OnLogLine = [&](const std::string& line) {
      // The log line appears while the entry is still running and the timing callback below comes
      // once it is over, so the flag set here marks the entry that wrote the line. The callback
      // clears it, and the next entry counts as an ordinary one again.
      if (line.rfind("C\tUSR ", 0) == 0 && line.find(" TWN S ") != std::string::npos) passportInEntry = true;
    };
    host.TimePluginEntries([&](kivhost::EntryKind kind, std::chrono::nanoseconds time) {
      (passportInEntry ? passport : held).Add(kind, time, during);
      passportInEntry = false;
    });
    // Taken before the plug-in is loaded, as the baseline that the later steps are compared with.
    memory.Step("host started");
    if (!host.Load(module.string())) {
      std::cerr << "load_run: " << host.LoadError() << "\n";
      return 1;
    }
    memory.Step("plug-in loaded");

    load::LoadScenario scenario(shape, host, server, std::cout);
    scenario.OnStepDone = [&](const std::string& step) {
      during = step;
      memory.Step(step);
    };
    scenario.OnTurn = [&] { memory.Watch(); };
    // A reference into the scenario, so the results have to be printed before this block ends.
    const load::LoadFindings& findings = scenario.Run();
    // Unloaded before the results are printed, so that its entries are in the distribution and the
    // last memory step shows what stays behind.
    host.Unload();
    memory.Step("plug-in unloaded");

    std::cout << "\n== results\n";
    load::PrintFindings(findings, std::cout);
    memory.Print(std::cout);
    std::cout << "entries into the plug-in (each measured from the loop or the host's call until it returned):\n";
    held.Print(std::cout, HoldLimit);
    std::cout << "entries that ran the Passport exchange of a sign-in (synchronous by design):\n";
    passport.Print(std::cout, HoldLimit);
    std::cout << "load average at the end: " << LoadAverage() << "\n";
    if (!findings.Clean()) status = 1;
    // Only the ordinary entries can fail the run; those with the Passport exchange are just
    // reported.
    if (held.LongerThan(HoldLimit) > 0) {
      std::cout << "FAILED: " << held.LongerThan(HoldLimit) << " entries held the thread longer than 50 ms\n";
      status = 1;
    }
  }
  std::cout << (status == 0 ? "load run passed" : "load run FAILED") << std::endl;
  return status;
}
