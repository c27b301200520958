// kivhost PLUGIN_PATH [--set Section.Key=Value]... [--log FILE] [--downloads FOLDER] [--script FILE]:
// writes the settings into the plug-in's INI file, loads the plug-in, shows what it offers and
// takes commands from stdin (or the script) while the message loop runs. The communication log
// goes to FILE, by default to kivhost-comlog.txt in the plug-in's data folder. Files received go
// into the downloads folder ("downloads" in the current folder unless given).
#include <fstream>
#include <iostream>

#include "ConsoleApp.h"
#include "ConsoleText.h"
#include "IniSettings.h"

#ifdef _WIN32
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "HostSystem.h"
#else
#include <unistd.h>

#include "kivsys.h"
#endif

namespace {

#ifdef _WIN32

// Console input has no message of its own: a thread reads the lines and the loop takes them in
// between its slices, one at a time, so that a command that runs the loop itself (a wait) sees
// the next line only after it has finished.
void RunConsole(kivhost::Console& console) {
  struct Input {
    std::mutex Mutex;
    std::deque<std::string> Lines;
    bool Closed = false;
  };
  // Shared with the reader, which may outlive this function blocked in a read.
  auto input = std::make_shared<Input>();
  std::thread([input] {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::lock_guard lock(input->Mutex);
      input->Lines.push_back(line);
    }
    std::lock_guard lock(input->Mutex);
    input->Closed = true;
  }).detach();  // a blocking console read cannot be interrupted; the end of the process ends it
  for (;;) {
    std::unique_lock lock(input->Mutex);
    while (!input->Lines.empty()) {
      std::string line = std::move(input->Lines.front());
      input->Lines.pop_front();
      lock.unlock();
      if (!console.Execute(line) || console.QuitRequested()) return;
      lock.lock();
    }
    // Lines read before the end of the input all run first.
    if (input->Closed) return;
    lock.unlock();
    kivhost::hostsystem::RunLoopSlice(20);
  }
}

#else

struct StdinReader {
  kivhost::Console* Console = nullptr;
  std::string Pending;
  bool Closed = false;
  bool Busy = false;  // a command is running (and may run the loop, which brings us back here)
};

void OnStdin(void* ctx, int fd, int) {
  auto* reader = static_cast<StdinReader*>(ctx);
  char buffer[4096];
  ssize_t count = read(fd, buffer, sizeof buffer);
  if (count <= 0) {
    reader->Closed = true;
    kivsys_unwatch_fd(fd);
    return;
  }
  reader->Pending.append(buffer, size_t(count));
  // Lines that arrive while a command runs the loop wait for it, so that they run in order.
  if (reader->Busy) return;
  reader->Busy = true;
  for (size_t end; (end = reader->Pending.find('\n')) != std::string::npos;) {
    std::string line = reader->Pending.substr(0, end);
    reader->Pending.erase(0, end + 1);
    if (!reader->Console->Execute(line)) break;
  }
  reader->Busy = false;
}

void RunConsole(kivhost::Console& console) {
  StdinReader reader{&console, {}, false, false};
  kivsys_watch_fd(0, KIVSYS_READ, &OnStdin, &reader);
  while (!console.QuitRequested() && !reader.Closed) kivsys_run_once(-1);
  kivsys_unwatch_fd(0);
}

#endif

int Usage() {
  std::cerr << "usage: kivhost PLUGIN_PATH [--set Section.Key=Value]... [--log FILE] [--downloads FOLDER]"
               " [--script FILE]\n"
               "  e.g. --set Connection.MsnHost=127.0.0.1 --set Connection.MsnPort=1863\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kivhost::TerminalOutput terminal(std::cout);
  if (argc < 2) return Usage();
  kivhost::HostOptions options;
  std::string script;
  std::vector<kivhost::IniSetting> settings;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--log" && i + 1 < argc) {
      options.LogFile = argv[++i];
    } else if (arg == "--downloads" && i + 1 < argc) {
      options.DownloadsFolder = argv[++i];
    } else if (arg == "--script" && i + 1 < argc) {
      script = argv[++i];
    } else if (arg == "--set" && i + 1 < argc) {
      std::optional<kivhost::IniSetting> setting = kivhost::ParseIniSetting(argv[++i]);
      if (!setting) return Usage();
      settings.push_back(*setting);
    } else {
      return Usage();
    }
  }

  std::filesystem::path iniFile = kivhost::PluginIniFile(argv[1]);
  if (std::string error; !settings.empty() && !kivhost::WriteIniSettings(iniFile, settings, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  if (options.LogFile.empty()) {
    // Beside the plug-in's settings, never in whatever folder the console was started from.
    options.LogFile = iniFile.parent_path() / "kivhost-comlog.txt";
    std::error_code ignored;
    std::filesystem::create_directories(iniFile.parent_path(), ignored);
  }

  kivhost::KivHost host(options);
  kivhost::ConsoleApp app(host, std::cout, iniFile);
  if (!host.Load(argv[1])) {
    std::cerr << "cannot load " << argv[1] << ": " << host.LoadError() << "\n";
    return 1;
  }
  app.Commands().PrintInfo();
  app.Commands().PrintServices();

  if (!script.empty()) {
    std::ifstream in(script);
    if (!in) {
      std::cerr << "cannot read " << script << "\n";
      return 1;
    }
    for (std::string line; std::getline(in, line) && app.Execute(line);) {
    }
  } else {
    RunConsole(app.Commands());
  }
  host.Unload();
  return 0;
}
