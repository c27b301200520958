/*
 * Keeps services in a list that only grows and hooks in a list that RemovePlugin empties, both
 * under one mutex. Adding a service or finding its name gives a handle, and Entry turns that
 * handle into a copy of the service. Lookups return copies, so a caller can run a procedure with
 * the lock released.
 */
#include "ServiceRegistry.h"

namespace kivhost {

uintptr_t ServiceRegistry::Add(ServiceEntry entry) {
  std::lock_guard lock(Mutex_);
  if (entry.Name.empty()) return 0;
  // Removed entries don't count, so a plug-in loaded again can register the same names, under new
  // handles.
  for (const ServiceEntry& existing : Services_)
    if (!existing.Removed && existing.Name == entry.Name) return 0;
  Services_.push_back(std::move(entry));
  return Services_.size();
}

uintptr_t ServiceRegistry::AddPlugin(const std::string& name, ServiceProc proc) {
  if (!proc) return 0;
  return Add({name, ServiceOwner::Plugin, proc, {}, false});
}

uintptr_t ServiceRegistry::AddHost(const std::string& name, HostHandler handler) {
  return Add({name, ServiceOwner::Host, nullptr, std::move(handler), false});
}

uintptr_t ServiceRegistry::Find(const std::string& name) const {
  std::lock_guard lock(Mutex_);
  for (size_t i = 0; i < Services_.size(); ++i)
    if (!Services_[i].Removed && Services_[i].Name == name) return i + 1;
  return 0;
}

std::optional<ServiceEntry> ServiceRegistry::Entry(uintptr_t handle) const {
  std::lock_guard lock(Mutex_);
  if (handle == 0 || handle > Services_.size() || Services_[handle - 1].Removed) return std::nullopt;
  return Services_[handle - 1];
}

std::vector<std::string> ServiceRegistry::Names(ServiceOwner owner) const {
  std::lock_guard lock(Mutex_);
  std::vector<std::string> names;
  for (const ServiceEntry& entry : Services_)
    if (!entry.Removed && entry.Owner == owner) names.push_back(entry.Name);
  return names;
}

bool ServiceRegistry::Hook(const std::string& event, ServiceProc proc) {
  if (event.empty() || !proc) return false;
  std::lock_guard lock(Mutex_);
  // Duplicates are kept: a procedure hooked twice to an event comes back twice from Hooks, in the
  // order added.
  Hooks_.emplace_back(event, proc);
  return true;
}

std::vector<ServiceProc> ServiceRegistry::Hooks(const std::string& event) const {
  std::lock_guard lock(Mutex_);
  std::vector<ServiceProc> procs;
  for (const auto& [name, proc] : Hooks_)
    if (name == event) procs.push_back(proc);
  return procs;
}

std::vector<std::string> ServiceRegistry::HookedEvents() const {
  std::lock_guard lock(Mutex_);
  std::vector<std::string> names;
  for (const auto& hook : Hooks_) names.push_back(hook.first);
  return names;
}

void ServiceRegistry::RemovePlugin() {
  std::lock_guard lock(Mutex_);
  // Marked, not erased: with three services, erasing the second would leave handle 3 past the end
  // and make handle 2 mean another service.
  for (ServiceEntry& entry : Services_)
    if (entry.Owner == ServiceOwner::Plugin) entry.Removed = true;
  Hooks_.clear();
}

}  // namespace kivhost
