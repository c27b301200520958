// The system's cryptographic generator, which the transfers' cookies come from: fresh bytes on
// every call, every value about as often as any other.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/SecureRandom.h"

TEST(SecureRandom, FillsFreshBytesOfEveryValue) {
  std::vector<unsigned char> first(1 << 16), second(1 << 16);
  ASSERT_TRUE(platform::FillSecureRandom(first.data(), first.size()));
  ASSERT_TRUE(platform::FillSecureRandom(second.data(), second.size()));
  EXPECT_NE(first, second);
  // 256 of each value on average, with a spread of 16: a sound source never strays eight spreads.
  std::array<int, 256> counts{};
  for (unsigned char byte : first) ++counts[byte];
  for (int value = 0; value < 256; ++value) {
    EXPECT_GT(counts[value], 128) << value;
    EXPECT_LT(counts[value], 384) << value;
  }
}
