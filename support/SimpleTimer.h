// A periodic procedure on the main thread's message loop, through a thread timer.
#pragma once

#include <cstdint>
#include <functional>

class TSimpleTimer {
 public:
  TSimpleTimer() = default;
  ~TSimpleTimer();
  TSimpleTimer(const TSimpleTimer&) = delete;
  TSimpleTimer& operator=(const TSimpleTimer&) = delete;

  std::int32_t Interval() const { return Interval_; }
  // A new interval on a running timer takes effect at once: the next expiry is one new interval
  // after the call.
  void SetInterval(std::int32_t milliseconds);
  bool Enabled() const { return Enabled_; }
  // Enabling without an OnTimer procedure leaves the timer disabled.
  void SetEnabled(bool value);

  std::function<void()> OnTimer;

 private:
  static void Expired(void* timer, std::uintptr_t id);

  std::int32_t Interval_ = 1000;
  std::uintptr_t TimerId = 0;
  bool Enabled_ = false;
};
