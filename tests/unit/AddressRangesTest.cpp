/*
 * Runs a table of dotted IPv4 addresses through platform::ParseIPv4 and IsGloballyReachable and
 * compares each answer with the expected one.
 */
#include <gtest/gtest.h>

#include "support/AddressRanges.h"

TEST(AddressRanges, OnlyGloballyReachableAddressesCount) {
  struct Case {
    const char* Address;
    bool Reachable;
  };
  const Case cases[] = {
      {"11.0.0.2", true},        {"8.8.4.4", true},         {"100.63.255.255", true}, {"100.128.0.0", true},
      {"172.15.255.255", true},  {"172.32.0.0", true},      {"192.0.1.255", true},    {"198.17.255.255", true},
      {"223.255.255.255", true}, {"0.0.0.0", false},        {"10.1.2.3", false},      {"100.64.0.1", false},
      {"100.127.255.254", false}, {"127.0.0.1", false},     {"169.254.1.1", false},   {"172.16.0.1", false},
      {"172.31.255.255", false}, {"192.0.0.9", false},      {"192.0.2.7", false},     {"192.168.77.1", false},
      {"198.18.0.1", false},     {"198.19.255.255", false}, {"198.51.100.2", false},  {"203.0.113.2", false},
      {"224.0.0.1", false},      {"240.0.0.1", false},      {"255.255.255.254", false},
  };
  for (const Case& c : cases) {
    auto address = platform::ParseIPv4(c.Address);
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(address) << c.Address;
    EXPECT_EQ(IsGloballyReachable(*address), c.Reachable) << c.Address;
  }
}
