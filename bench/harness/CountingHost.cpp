/*
 * Serves the plug-in's calls through static procedures that reach the live host by one
 * process-wide pointer. A name gets its id at first mention, whether the plug-in registers it or
 * only asks for it. Calling an id runs the plug-in's own procedure if there is one; otherwise the
 * call is just counted.
 */
#include "CountingHost.h"

#include <stdexcept>

namespace {

TCountingHost* TheHost = nullptr;

}  // namespace

TCountingHost::TCountingHost() {
  if (TheHost) throw std::logic_error("a TCountingHost exists already");
  TheHost = this;
  Table_.CreateService = &CreateService;
  Table_.GetService = &GetService;
  Table_.CallService = &CallService;
  Table_.HookEvent = &HookEvent;
}

TCountingHost::~TCountingHost() { TheHost = nullptr; }

TKivWord TCountingHost::Id(std::string_view name) {
  if (auto at = Ids_.find(name); at != Ids_.end()) return at->second;
  // Pushed first, so the new size is the id: the first name gets 1 and sits at index 0, leaving 0
  // free for "no service".
  Services_.push_back({std::string(name), nullptr});
  return Ids_.emplace(name, Services_.size()).first->second;
}

std::intptr_t TCountingHost::CallPlugin(const std::string& name, TKivWord wParam, TKivWord lParam) {
  auto at = Ids_.find(name);
  if (at == Ids_.end() || !Services_[at->second - 1].PluginProc) return 0;
  return Services_[at->second - 1].PluginProc(wParam, lParam);
}

std::intptr_t KIVAPI TCountingHost::CreateService(const char* name, TKivServiceProc proc) {
  TheHost->Services_[TheHost->Id(name) - 1].PluginProc = proc;
  return 1;
}

TKivWord KIVAPI TCountingHost::GetService(const char* name) { return TheHost->Id(name); }

std::intptr_t KIVAPI TCountingHost::CallService(TKivWord service, TKivWord wParam, TKivWord lParam) {
  if (service == 0 || service > TheHost->Services_.size()) return 0;
  // A plug-in procedure may add services and move the vector, so this reference is not used after
  // that call.
  const TService& called = TheHost->Services_[service - 1];
  if (called.PluginProc) return called.PluginProc(wParam, lParam);
  ++TheHost->Calls_;
  // A new object of the host; the plug-in needs no more than a handle that is not 0.
  return called.Name.ends_with("/Create") ? 1 : 0;
}

std::intptr_t KIVAPI TCountingHost::HookEvent(const char*, TKivServiceProc) { return 1; }
