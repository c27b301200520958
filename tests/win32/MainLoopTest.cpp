// Thread timers and posted work arrive through the main thread's message loop.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "WinLoop.h"
#include "platform/MainThread.h"
#include "platform/ThreadTimer.h"
#include "support/SimpleTimer.h"

// Reaching three ticks shows that the timer repeats instead of firing once. The count is read
// after the timer is destroyed, and the 100 ms that follow cover about five 20 ms intervals, so a
// timer that lived on would be noticed.
TEST(Win32Timer, SimpleTimerExpiresUntilDisabledOrFreed) {
  int ticks = 0;
  auto timer = std::make_unique<TSimpleTimer>();
  timer->OnTimer = [&] { ++ticks; };
  timer->SetInterval(20);
  timer->SetEnabled(true);
  ASSERT_TRUE(RunLoopUntil([&] { return ticks >= 3; }));
  timer.reset();
  int seen = ticks;
  RunLoopFor(std::chrono::milliseconds(100));
  EXPECT_EQ(ticks, seen);
}

TEST(Win32Timer, EachTimerCallsItsOwnProcedureAndAKilledOneStops) {
  int first = 0, second = 0;
  // Captures nothing; the counter to raise comes in through context, which is how two timers can
  // share this one function.
  auto count = [](void* context, std::uintptr_t) { ++*static_cast<int*>(context); };
  std::uintptr_t a = platform::SetThreadTimer(15, count, &first);
  std::uintptr_t b = platform::SetThreadTimer(15, count, &second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  ASSERT_TRUE(RunLoopUntil([&] { return first >= 2 && second >= 2; }));
  platform::KillThreadTimer(a);
  int stopped = first;
  // With first stopped at 2, this runs the loop until second reaches 5.
  ASSERT_TRUE(RunLoopUntil([&] { return second >= stopped + 3; }));
  EXPECT_EQ(first, stopped);
  platform::KillThreadTimer(b);
  platform::KillThreadTimer(b);  // a second kill is ignored
}

TEST(Win32MainThread, WorkFromAnyThreadRunsOnTheMainThreadInOrder) {
  DWORD mainThread = GetCurrentThreadId();
  std::vector<int> order;
  std::vector<DWORD> threads;
  platform::PostToMainThread([&] { order.push_back(0), threads.push_back(GetCurrentThreadId()); });
  std::thread worker([&] {
    // i is copied because the loop variable is gone by the time the posted work runs.
    for (int i = 1; i <= 3; ++i)
      platform::PostToMainThread([&, i] { order.push_back(i), threads.push_back(GetCurrentThreadId()); });
  });
  // Joining before the loop runs works only because posting doesn't wait for the work to be done.
  // The 0 was posted before the thread started, so the expected order is fixed.
  worker.join();
  EXPECT_TRUE(order.empty());  // nothing runs before the loop does
  ASSERT_TRUE(RunLoopUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  for (DWORD thread : threads) EXPECT_EQ(thread, mainThread);
}
