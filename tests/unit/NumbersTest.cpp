#include "support/Numbers.h"

#include <gtest/gtest.h>

TEST(Numbers, ParseInteger) {
  struct Case {
    const char* Text;
    bool Hex0x;
    std::optional<std::int32_t> Expected;
  } cases[] = {
      {"1863", false, 1863},      {"-5", false, -5},          {"+7", false, 7},
      {"$747", false, 1863},      {"$FFFFFFFF", false, -1},   {"0x747", true, 1863},
      {"0x747", false, {}},       {"", false, {}},            {"-", false, {}},
      {"12a", false, {}},         {" 1", false, {}},          {"2147483647", false, 2147483647},
      {"2147483648", false, {}},  {"-2147483648", false, INT32_MIN},
      {"$100000000", false, {}},  {"0x", true, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.Text, c.Hex0x), c.Expected) << c.Text;
}

TEST(Numbers, IntegerOrFallsBack) {
  EXPECT_EQ(IntegerOr("42", 0), 42);
  EXPECT_EQ(IntegerOr("$10", -1), 16);
  EXPECT_EQ(IntegerOr("", 3), 3);
  EXPECT_EQ(IntegerOr("1,2", 0), 0);
}
