#include "platform/ThreadTimer.h"

#include "kivsys.h"

#include <map>

namespace platform {
namespace {

struct Registration {
  TimerProc proc;
  void* context;
};

// The loop hands back a context pointer; keeping the registration here means the loop never holds
// a pointer into this module that could outlive a killed timer.
std::map<std::uintptr_t, Registration>& Registrations() {
  static auto* registrations = new std::map<std::uintptr_t, Registration>;
  return *registrations;
}

void Expired(void*, std::uintptr_t id) {
  auto found = Registrations().find(id);
  if (found != Registrations().end()) found->second.proc(found->second.context);
}

}  // namespace

std::uintptr_t SetThreadTimer(unsigned intervalMs, TimerProc proc, void* context) {
  std::uintptr_t id = kivsys_set_timer(intervalMs, &Expired, nullptr);
  if (id != 0) Registrations()[id] = {proc, context};
  return id;
}

void KillThreadTimer(std::uintptr_t id) {
  kivsys_kill_timer(id);
  Registrations().erase(id);
}

}  // namespace platform
