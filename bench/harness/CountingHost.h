// A host for benchmarks of the plug-in's main object: it hands over the function table, keeps the
// plug-in's services by name, and counts every host service the plug-in calls and does nothing
// else with it (the Create services answer a handle), so that what is timed is the plug-in's own
// work. One at a time per process: the table's procedures find it without a context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/KivTypes.h"

class TCountingHost {
 public:
  TCountingHost();
  ~TCountingHost();
  TCountingHost(const TCountingHost&) = delete;
  TCountingHost& operator=(const TCountingHost&) = delete;

  const TKivPluginInitInfo& Table() const { return Table_; }
  // Calls a service the plug-in registered; 0 when it registered none of that name.
  std::intptr_t CallPlugin(const std::string& name, TKivWord wParam, TKivWord lParam = 0);
  // Host service calls so far.
  std::int64_t Calls() const { return Calls_; }

 private:
  struct TService {
    std::string Name;
    TKivServiceProc PluginProc = nullptr;  // null for the host's own
  };
  static std::intptr_t KIVAPI CreateService(const char* name, TKivServiceProc proc);
  static TKivWord KIVAPI GetService(const char* name);
  static std::intptr_t KIVAPI CallService(TKivWord service, TKivWord wParam, TKivWord lParam);
  static std::intptr_t KIVAPI HookEvent(const char* name, TKivServiceProc proc);
  TKivWord Id(std::string_view name);

  TKivPluginInitInfo Table_{};
  // Looked up by hash, without making a string: what a host's registry costs is no part of the figures.
  struct TNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  std::unordered_map<std::string, TKivWord, TNameHash, std::equal_to<>> Ids_;
  std::vector<TService> Services_;  // by id - 1
  std::int64_t Calls_ = 0;
};
