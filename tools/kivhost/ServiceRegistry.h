// The registry of named services (the host's own and the plug-in's, side by side) and of event
// hooks. Handles are positions plus one, never reused while the registry lives. Safe from any thread;
// nothing is called while the lock is held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KivCall.h"

namespace kivhost {

// A host service: answers the call, writes a short summary of what it understood and adds any fault
// it found in what it was given.
using HostHandler = std::function<intptr_t(uintptr_t wParam, uintptr_t lParam, std::string& summary,
                                           std::vector<std::string>& errors)>;

enum class ServiceOwner { Host, Plugin };

struct ServiceEntry {
  std::string Name;
  ServiceOwner Owner = ServiceOwner::Host;
  ServiceProc Proc = nullptr;  // plug-in services
  HostHandler Handler;         // host services
  bool Removed = false;
};

class ServiceRegistry {
 public:
  // 0 for an empty name, a null procedure or a name already registered.
  uintptr_t AddPlugin(const std::string& name, ServiceProc proc);
  uintptr_t AddHost(const std::string& name, HostHandler handler);
  uintptr_t Find(const std::string& name) const;
  std::optional<ServiceEntry> Entry(uintptr_t handle) const;
  std::vector<std::string> Names(ServiceOwner owner) const;

  bool Hook(const std::string& event, ServiceProc proc);
  std::vector<ServiceProc> Hooks(const std::string& event) const;
  std::vector<std::string> HookedEvents() const;

  // The plug-in's services and hooks point into its module: they go when it is unloaded.
  void RemovePlugin();

 private:
  uintptr_t Add(ServiceEntry entry);

  mutable std::mutex Mutex_;
  std::vector<ServiceEntry> Services_;
  std::vector<std::pair<std::string, ServiceProc>> Hooks_;
};

}  // namespace kivhost
