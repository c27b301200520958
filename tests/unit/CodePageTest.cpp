#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

using namespace platform;

TEST(CodePage, Utf8RoundTripsEveryPlane) {
  std::u16string text = u"abc \u00e9\u65e5\u672c\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf16ToUtf8(u"\u65e5"), "\xE6\x97\xA5");
}

// Text of every length of UTF-8 sequence, surrogates paired and unpaired among them, goes to UTF-8
// and back, each unpaired surrogate as U+FFFD.
TEST(CodePage, MixedTextRoundTripsThroughUtf8) {
  std::mt19937 random(29);
  const std::u16string pieces[] = {u"a", u" ", u"\u00e9", u"\u07FF", u"\u0800", u"\u65e5", u"\uFFFF", u"\U0001F600",
                                   u"\U0010FFFF", std::u16string(1, u'\xD800'), std::u16string(1, u'\xDFFF')};
  for (int round = 0; round < 2000; ++round) {
    std::u16string text, expected;
    for (int piece = random() % 12; piece > 0; --piece) {
      const std::u16string& next = pieces[random() % std::size(pieces)];
      // A high surrogate followed by a low one would pair up: the piece after a lone high is never
      // a lone low.
      if (next[0] == 0xDFFF && !text.empty() && text.back() == 0xD800) continue;
      text += next;
      expected += next.size() == 1 && next[0] >= 0xD800 && next[0] <= 0xDFFF ? u"\uFFFD" : next;
    }
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), expected);
  }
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
