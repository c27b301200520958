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
      {"$100000000", false, {}},  {"0x", true, {}},           {"999999999", false, 999999999},
      {"007", false, 7},          {"0000000001863", false, 1863},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.Text, c.Hex0x), c.Expected) << c.Text;
}

TEST(Numbers, IntegerOrFallsBack) {
  EXPECT_EQ(IntegerOr("42", 0), 42);
  EXPECT_EQ(IntegerOr("$10", -1), 16);
  EXPECT_EQ(IntegerOr("", 3), 3);
  EXPECT_EQ(IntegerOr("1,2", 0), 0);
}

// Digits alone are accepted, so a sign, "$" or trailing space gives no value. 18446744073709551621
// is 2^64 + 5 and would come out as 5 if the sum wrapped.
TEST(Numbers, ParseDecimalReadsSixtyFourBitsWithoutWrapping) {
  struct Case {
    const char* Text;
    std::optional<std::int64_t> Expected;
  } cases[] = {
      {"0", 0},       {"5000", 5000},  {"2147483648", 2147483648LL},  {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", {}},     {"18446744073709551621", {}},  {"", {}},
      {"-1", {}},     {"+1", {}},      {"$10", {}},                   {"12 ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.Text), c.Expected) << c.Text;
}
