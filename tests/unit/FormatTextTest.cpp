/*
 * Checks both forms of FormatText: one value fills the first placeholder, a list fills them in
 * order, and inserted text is not scanned for placeholders.
 */
#include "support/FormatText.h"

#include <gtest/gtest.h>

TEST(FormatText, FillsTheFirstPlaceholderOnly) {
  struct Case {
    const char* Format;
    const char* Value;
    const char* Expected;
  } cases[] = {
      {"Protocol/%s/Session/Open", "MSNP8", "Protocol/MSNP8/Session/Open"},
      {"受信トレイに %d 通", "3", "受信トレイに 3 通"},
      {"100% sure: %s", "x", "100% sure: x"},
      {"%s and %s", "a%sb", "a%sb and %s"},
      {"no placeholder", "x", "no placeholder"},
      {"ends in %", "x", "ends in %"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatText(c.Format, c.Value), c.Expected) << c.Format;
}

TEST(FormatText, FillsSeveralPlaceholdersInOrderWithoutReadingTheValues) {
  EXPECT_EQ(FormatText<char16_t>(u"%s さんがチャット「%s」で", {u"50%s", u"Bob, Dave"}), u"50%s さんがチャット「Bob, Dave」で");
  // An empty value still uses up its placeholder, and a placeholder left without a value stays as
  // written.
  EXPECT_EQ(FormatText<char16_t>(u"%s and %s", {u""}), u" and %s");
  // A % before a space is plain text, and the surplus 4 is dropped.
  EXPECT_EQ(FormatText<char16_t>(u"100% %d%", {u"3", u"4"}), u"100% 3%");
}
