// Objects freed once the handler they were removed in has returned: by a later clean-up even when
// the platform dropped the post made for them, and never after their keeper has gone.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/DeferredFree.h"

TEST(DeferredFree, AnItemWhosePostWasDroppedGoesWithTheNextClean) {
  std::vector<std::function<void()>> queued;
  int posts = 0;
  auto dropFirst = [&](std::function<void()> work) {
    if (posts++ > 0) queued.push_back(std::move(work));
  };
  {
    TDeferredFree<int> removed(dropFirst);
    removed.Add(std::make_unique<int>(1));
    removed.Add(std::make_unique<int>(2));
    EXPECT_EQ(removed.Count(), 2u) << "nothing goes before its clean-up runs";
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(removed.Count(), 0u);
    removed.Add(std::make_unique<int>(3));
  }
  ASSERT_EQ(queued.size(), 2u);
  queued[1]();  // its keeper has gone: nothing to do, nothing touched
}
