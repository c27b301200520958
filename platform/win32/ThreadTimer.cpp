#include "platform/ThreadTimer.h"

#include <windows.h>

namespace platform {
namespace {

static_assert(MaxThreadTimerInterval == USER_TIMER_MAXIMUM);

// The system hands a timer procedure only the timer's id; the registrations give it the
// procedure and context back. A plain list of heap nodes: no static object whose destruction
// could come before that of a timer's owner at unload.
struct Registration {
  UINT_PTR Id;
  TimerProc Proc;
  void* Context;
  Registration* Next;
};
Registration* registrations = nullptr;

Registration** Find(UINT_PTR id) {
  Registration** link = &registrations;
  while (*link && (*link)->Id != id) link = &(*link)->Next;
  return link;
}

void CALLBACK Expired(HWND, UINT, UINT_PTR id, DWORD) {
  if (Registration* found = *Find(id)) found->Proc(found->Context, id);
}

}  // namespace

std::uintptr_t SetThreadTimer(unsigned intervalMs, TimerProc proc, void* context) {
  UINT_PTR id = SetTimer(nullptr, 0, intervalMs, &Expired);
  if (id != 0) registrations = new Registration{id, proc, context, registrations};
  return id;
}

void KillThreadTimer(std::uintptr_t id) {
  if (id == 0) return;
  KillTimer(nullptr, id);
  Registration** link = Find(id);
  if (Registration* found = *link) {
    *link = found->Next;
    delete found;
  }
}

}  // namespace platform
