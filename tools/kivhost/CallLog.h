// Every call between host and plug-in, in the order it happened, and every fault the host found in
// what the plug-in passed. Safe from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kivhost {

enum class CallKind {
  Table,        // a word of the function table (CreateService, GetService, CallService, HookEvent)
  HostService,  // a host service the plug-in called
  PluginService,// a plug-in service the host called
  Event,        // an event the host raised
  Export,       // an export of the plug-in the host called
};

struct HostCall {
  CallKind Kind = CallKind::HostService;
  std::string Service;
  uintptr_t WParam = 0;
  uintptr_t LParam = 0;
  std::string Summary;
};

class CallLog {
 public:
  // Off: Record keeps nothing (errors are kept all the same).
  void SetRecording(bool on);
  void Record(HostCall call);
  void Error(std::string text);

  std::vector<HostCall> Calls() const;
  std::vector<std::string> Errors() const;
  // The service names of the calls of one kind, in order.
  std::vector<std::string> Names(CallKind kind) const;
  void Clear();

 private:
  mutable std::mutex Mutex_;
  bool Recording_ = true;
  std::vector<HostCall> Calls_;
  std::vector<std::string> Errors_;
};

}  // namespace kivhost
