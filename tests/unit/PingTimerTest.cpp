// The keep-alive timer's period follows PingInterval, which stays as it was read.
#include <gtest/gtest.h>

#include "config/Config.h"
#include "plugin/MsnPluginMain.h"

// Minutes become milliseconds: 35791 * 60000 = 2147460000 still fits 32 bits, 35792 * 60000 =
// 2147520000 does not and is cut to 2147483647. A value of -1 gets that longest period too.
TEST(PingTimer, PeriodIsPingIntervalMinutesCutToTheLongestTimer) {
  const struct {
    std::int32_t Minutes;
    std::int32_t Period;
  } cases[] = {
      {5, 300000},          {35791, 2147460000},        {35792, 2147483647},
      {40000, 2147483647},  {INT32_MAX, 2147483647},    {-1, 2147483647},
  };
  TMsnPluginMain plugin;
  for (const auto& c : cases) {
    MsnConfig.PingInterval = c.Minutes;
    plugin.ApplyTimerSettings();
    EXPECT_EQ(plugin.PingTimer.Interval(), c.Period) << c.Minutes;
    EXPECT_TRUE(plugin.PingTimer.Enabled()) << c.Minutes;
    EXPECT_EQ(MsnConfig.PingInterval, c.Minutes);
  }
  // MsnConfig is shared by the whole program, so the defaults are put back.
  MsnConfig = TMsnConfig();
}
