/*
 * Exercises the leak counter with addresses of local variables, so no memory is really allocated
 * and only the counting between Install and Remove is seen.
 */
#include "support/MemCheck.h"

#include <gtest/gtest.h>

TEST(MemCheck, CountsBlocksBetweenInstallAndRemoveOnly) {
  int a = 0, b = 0;
  memcheck::CountAllocation(&a);  // before Install: not counted
  memcheck::Install();
  EXPECT_EQ(memcheck::Outstanding(), 0);
  memcheck::CountAllocation(&a);
  memcheck::CountAllocation(&b);
  memcheck::CountAllocation(nullptr);  // a failed allocation
  memcheck::CountRelease(nullptr);     // freeing null
  EXPECT_EQ(memcheck::Outstanding(), 2);
  memcheck::CountRelease(&a);
  EXPECT_EQ(memcheck::Remove(), 1);
  memcheck::CountRelease(&b);  // after Remove: not counted
  // Still 1, for b: Remove returns the count without clearing it.
  EXPECT_EQ(memcheck::Outstanding(), 1);
}

TEST(MemCheck, WarningTextIsTheCountThenTheWords) {
  EXPECT_EQ(memcheck::LeakText(3), u"3 回メモリーを解放し忘れています");
  EXPECT_EQ(memcheck::LeakText(1024), u"1024 回メモリーを解放し忘れています");
}
