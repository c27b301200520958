/*
 * Pins the conversions between UTF-8, UTF-16 and the system code page, including what becomes of
 * input that cannot be converted.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(CodePage, Utf8RoundTripsEveryPlane) {
  std::u16string text = u"abc \u00e9\u65e5\u672c\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf16ToUtf8(u"\u65e5"), "\xE6\x97\xA5");
}

TEST(CodePage, InvalidUtf8GivesEmpty) {
  // In turn: a cut-off sequence, a stray continuation byte after a valid letter, an overlong form,
  // an encoded surrogate, a value above U+10FFFF and an impossible byte.
  for (const char* bad : {"\xC3", "a\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_EQ(Utf8ToUtf16(bad), u"") << bad;
}

TEST(CodePage, UnpairedSurrogateBecomesReplacement) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(CodePage, SystemCodePageIsShiftJis) {
  // "日本" in Shift_JIS, and the half-width katakana "ｱ".
  EXPECT_EQ(Utf16ToAnsi(u"\u65e5\u672c"), "\x93\xFA\x96\x7B");
  EXPECT_EQ(AnsiToUtf16("\x93\xFA\x96\x7B\xB1"), u"\u65e5\u672c\uFF71");
  EXPECT_EQ(Utf16ToAnsi(u"plain"), "plain");
  // The character is a surrogate pair in UTF-16, and each half gives one question mark.
  EXPECT_EQ(Utf16ToAnsi(u"\U0001F600"), "??");
}
