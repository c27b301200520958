/*
 * Wraps a thread timer that carries this object's address to its callback, which is why the
 * destructor has to stop the timer before the object goes.
 */
#include "support/SimpleTimer.h"

#include "platform/ThreadTimer.h"

TSimpleTimer::~TSimpleTimer() { SetEnabled(false); }

void TSimpleTimer::SetInterval(std::int32_t milliseconds) {
  if (milliseconds == Interval_) return;
  Interval_ = milliseconds;
  // The interval is handed over only when the timer is set, so a running one is restarted.
  if (Enabled_) {
    SetEnabled(false);
    SetEnabled(true);
  }
}

void TSimpleTimer::SetEnabled(bool value) {
  if (value == Enabled_) return;
  if (value) {
    if (!OnTimer) return;
    Enabled_ = true;
    TimerId = platform::SetThreadTimer(static_cast<unsigned>(Interval_), &Expired, this);
  } else {
    Enabled_ = false;
    platform::KillThreadTimer(TimerId);
    TimerId = 0;
  }
}

void TSimpleTimer::Expired(void* timer, std::uintptr_t) {
  auto* self = static_cast<TSimpleTimer*>(timer);
  if (self->OnTimer) self->OnTimer();
}
