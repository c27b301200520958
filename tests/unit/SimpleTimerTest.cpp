/*
 * Checks a timer that runs on the kivsys loop in two ways: by how many timers kivsys holds,
 * compared with the count at the start, and by the ticks that arrive while the loop runs.
 */
#include "support/SimpleTimer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "LoopHelpers.h"
#include "kivsys.h"

TEST(SimpleTimer, IntervalAndEnableRules) {
  size_t before = kivsys_timer_count();
  TSimpleTimer timer;
  EXPECT_EQ(timer.Interval(), 1000);
  timer.SetInterval(60000);
  EXPECT_EQ(kivsys_timer_count(), before);  // a disabled timer only stores the value
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.Enabled());  // no procedure: stays disabled
  timer.OnTimer = [] {};
  timer.SetEnabled(true);
  // A second enable must not register a second timer, nor may a second disable below take the
  // count under its starting value.
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(kivsys_timer_count(), before + 1);
  timer.SetInterval(30000);
  EXPECT_EQ(kivsys_timer_count(), before + 1);
  timer.SetEnabled(false);
  timer.SetEnabled(false);
  EXPECT_EQ(kivsys_timer_count(), before);
}

TEST(SimpleTimer, ExpiresOnTheLoopUntilDisabledOrFreed) {
  int ticks = 0;
  auto timer = std::make_unique<TSimpleTimer>();
  timer->OnTimer = [&] { ++ticks; };
  timer->SetInterval(20);
  timer->SetEnabled(true);
  ASSERT_TRUE(RunLoopUntil([&] { return ticks >= 3; }));
  timer.reset();
  int seen = ticks;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (std::chrono::steady_clock::now() < end) kivsys_run_once(10);
  EXPECT_EQ(ticks, seen);
}

TEST(SimpleTimer, NewIntervalTakesEffectAtOnce) {
  int ticks = 0;
  TSimpleTimer timer;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(60000);
  timer.SetEnabled(true);
  timer.SetInterval(20);
  // The first interval was 60000 ms, so a tick within two seconds can come only from the new one.
  EXPECT_TRUE(RunLoopUntil([&] { return ticks >= 1; }, std::chrono::seconds(2)));
}
