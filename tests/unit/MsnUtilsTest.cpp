/*
 * Checks the text helpers of the messenger protocol against tables of input and expected output:
 * splitting lines into tokens, reading headers, percent-coding names, and decoding UTF-8 and
 * Japanese mail text. Some helpers build on one another: decoding a name is percent-decoding
 * followed by strict UTF-8, and the encoded words of a mail header yield ISO-2022-JP bytes in the
 * form that JisToShiftJis takes. Name decoding into a reused buffer is also compared with those
 * two steps on random input. Bytes outside ASCII are mostly written as hex escapes, so the
 * expected values are exact bytes.
 */
#include "support/MsnUtils.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/CodePage.h"

using Pieces = std::vector<std::string>;

// Leading and doubled separators give empty pieces, but one at the very end adds none. A maximum
// above 0 limits the pieces, and the last one takes the rest unsplit, its trailing separator
// included: "a b c " with 2 gives "a" and "b c ". An empty separator leaves the text whole.
TEST(SplitTokens, CutsAtEachSeparator) {
  struct Case {
    std::string text, separator;
    int maximum;
    Pieces pieces;
  };
  const Case cases[] = {
      {"MSG a 12", " ", 0, {"MSG", "a", "12"}},
      {"a  b", " ", 0, {"a", "", "b"}},
      {"a b ", " ", 0, {"a", "b"}},
      {" a", " ", 0, {"", "a"}},
      {"a b c", " ", 2, {"a", "b c"}},
      {"a b c ", " ", 2, {"a", "b c "}},
      {"a b c", " ", 1, {"a b c"}},
      {"", " ", 0, {}},
      {" ", " ", 0, {""}},
      {"k1\r\nk2\r\n\r\nbody", "\r\n", 0, {"k1", "k2", "", "body"}},
      {"a b", "", 0, {"a b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitTokens(c.text, c.separator, c.maximum), c.pieces)
        << "'" << c.text << "' max " << c.maximum;
}

// Lines are stored as name=value, and of two headers with one name the first counts. A colon
// without a blank after it does not separate a name, so X-Bare keeps its line as received and has
// no value.
TEST(ParseHeaders, ValueByNameInAnyCase) {
  THeaderList headers = ParseHeaders(
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nX-Bare:nospace\n"
      "TypingUser: a@b.c\rContent-Type: second\r\n");
  EXPECT_EQ(headers.Count(), 5);
  for (const char* name : {"Content-Type", "content-type", "CONTENT-TYPE"})
    EXPECT_EQ(headers.Value(name), "text/plain; charset=UTF-8") << name;
  EXPECT_EQ(headers.Value("TypingUser"), "a@b.c");
  EXPECT_EQ(headers.Value("X-Bare"), "");
  EXPECT_EQ(headers.Lines()[2], "X-Bare:nospace");
  EXPECT_EQ(headers.Value("Missing"), "");
}

TEST(ParseHeaders, LineBreaksOfEveryKind) {
  // CR LF counts as one break, so the empty line between a and b is kept as a single entry. A
  // break at the end adds no entry.
  EXPECT_EQ(ParseHeaders("a: 1\r\n\r\nb: 2\n\nc").Lines(), (Pieces{"a=1", "", "b=2", "", "c"}));
  EXPECT_EQ(ParseHeaders("a: 1\r").Lines(), Pieces{"a=1"});
  EXPECT_EQ(ParseHeaders("").Count(), 0);
  // A line that holds "=" before its ": " is named by the text before that "=".
  EXPECT_EQ(ParseHeaders("k=v: w").Value("k"), "v=w");
}

TEST(EncodeName, EscapesSpacePercentAndControlBytes) {
  EXPECT_EQ(EncodeName(u"100% sure"), "100%25%20sure");
  // An unescaped CR LF in a name would end the command line and let the rest be read as another
  // command.
  EXPECT_EQ(EncodeName(u"a\r\nOUT\t"), "a%0D%0AOUT%09");
  EXPECT_EQ(EncodeName(u"\u65e5+&=?"), "\xE6\x97\xA5+&=?");
}

TEST(PercentCoding, DecodeKeepsEveryMalformedEscape) {
  struct Case {
    std::string in, out;
  };
  // Decoding is a single pass: "%2541" gives "%41", which is not decoded again. In "%%41" the
  // first percent sign stays and reading goes on at the second. "%00" is kept as text, so no NUL
  // character gets into the result.
  const Case cases[] = {{"%", "%"},       {"a%", "a%"},   {"%4", "%4"},   {"%zz", "%zz"},
                        {"%4z", "%4z"},   {"%00", "%00"}, {"%41%42", "AB"}, {"%e6%97%a5", "\xE6\x97\xA5"},
                        {"%%41", "%A"},   {"%2541", "%41"}};
  for (const Case& c : cases) EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
}

TEST(PercentCoding, EncodeLeavesOnlyLettersAndDigits) {
  EXPECT_EQ(PercentEncode("MS P Gothic 9.5"), "MS%20P%20Gothic%209%2E5");
  // The length is given because the first byte is NUL, where a string built from the literal alone
  // would end.
  EXPECT_EQ(PercentEncode(std::string("\x00\xFF", 2)), "%00%FF");
  EXPECT_EQ(PercentDecode(PercentEncode("\x82\xA0 x.y")), "\x82\xA0 x.y");
}

TEST(DecodeName, InvalidUtf8GivesEmpty) {
  EXPECT_EQ(DecodeName("Taro%20%E6%97%A5"), u"Taro \u65e5");
  EXPECT_EQ(DecodeName("%C3"), u"");
  // One bad byte empties the whole name; the valid "ok" before it is not kept.
  EXPECT_EQ(DecodeName("ok%FF"), u"");
  EXPECT_EQ(DecodeName(EncodeName(u"50% \r\n\u3042")), u"50% \r\n\u3042");
}

// Decoded into memory that held another name, a name short or long is what percent-decoding and
// UTF-8 give, whether it is ASCII all through or not.
TEST(DecodeName, IntoAReusedBufferIsPercentDecodingThenUtf8) {
  // The fixed seed repeats the same inputs on each run, so a failing round can be reproduced.
  std::mt19937 random(23);
  // Fragments join across their borders: "%", "2", "0" in a row make an escaped blank, and the
  // three bytes of 日 appear both whole and as separate escapes. Other orders give broken escapes
  // or invalid UTF-8.
  const char* const pieces[] = {"%", "2", "0", "%20", "%00", "%e6", "%97", "%A5", "z", " ", "\xE6\x97\xA5", "\xFF"};
  // Declared outside the loop, so each round decodes over the result of the round before.
  std::u16string name = u"a name longer than most that the buffer held before";
  for (int round = 0; round < 3000; ++round) {
    std::string wire;
    for (int piece = random() % 24; piece > 0; --piece) wire += pieces[random() % std::size(pieces)];
    DecodeNameInto(name, wire);
    EXPECT_EQ(name, platform::Utf8ToUtf16(PercentDecode(wire))) << wire;
  }
}

// Unlike DecodeName, this keeps the text around a fault. A cut, overlong or surrogate sequence
// becomes one U+FFFD as a whole, while stray continuation bytes give one each.
TEST(DecodeUtf8Leniently, ABrokenSequenceCostsOneCharacter) {
  struct Case {
    std::string utf8;
    std::u16string text;
  };
  const Case cases[] = {
      {"", u""},
      {"plain \xE6\x97\xA5 \xF0\x9F\x98\x80", u"plain 日 😀"},
      {"cut \xE6\x97", u"cut \uFFFD"},
      {"\xE6\x97 middle", u"\uFFFD middle"},
      {"stray \x80\xBF!", u"stray \uFFFD\uFFFD!"},
      {"overlong \xC0\xAF, surrogate \xED\xA0\x80", u"overlong \uFFFD, surrogate \uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8Leniently(c.utf8), c.text) << c.utf8;
}

TEST(DecodeEncodedWords, ReplacesOnlyIso2022JpBase64Words) {
  // "GyRCJCIbKEI=" is the Base64 of 1B 24 42 24 22 1B 28 42 ("あ" in ISO-2022-JP).
  const std::string jis = "\x1B\x24\x42\x24\x22\x1B\x28\x42";
  struct Case {
    std::string in, out;
  };
  // The charset and the B match in any case. Missing padding is accepted and characters outside
  // the Base64 alphabet are skipped, but a word without its closing "?=" or of another charset
  // stays as it is. The result is still ISO-2022-JP.
  const Case cases[] = {
      {"plain subject", "plain subject"},
      {"=?ISO-2022-JP?B?GyRCJCIbKEI=?=", jis},
      {"=?iso-2022-jp?b?GyRCJCIbKEI=?=", jis},
      {"Re: =?ISO-2022-JP?B?GyRCJCIbKEI?= and =?ISO-2022-JP?B?QUI=?= end", "Re: " + jis + " and AB end"},
      {"=?UTF-8?B?QUI=?=", "=?UTF-8?B?QUI=?="},
      {"=?ISO-2022-JP?B?QUI", "=?ISO-2022-JP?B?QUI"},
      {"=?ISO-2022-JP?B?QU\r\nI*?=", "AB"},
      {"=?ISO-2022-JP?B?QUJD?=", "ABC"},
      {"=?ISO-2022-JP?B?Q?=", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeEncodedWords(c.in), c.out) << c.in;
}

TEST(JisToShiftJis, MapsPairsAndDropsEscapes) {
  struct Case {
    std::string in, out;
  };
  // Both ESC $ B and ESC $ @ start two-byte text. After another escape, bytes pass through
  // unchanged, as does a lone first byte at the end. The pair 5F 21 gives E0 40 because Shift_JIS
  // lead bytes jump from 9F to E0.
  const Case cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\x1B\x24\x42\x24\x22\x1B\x28\x42", "\x82\xA0"},
      {"\x1B\x24\x42\x30\x21\x1B\x28\x42", "\x88\x9F"},
      {"\x1B\x24\x42\x5F\x21\x1B\x28\x42", "\xE0\x40"},
      {"a\x1B\x24\x40\x24\x22\x24\x22\x1B\x28\x4A" "b", "a\x82\xA0\x82\xA0" "b"},
      {"\x1B\x26\x40\x1B\x24\x42\x24\x22", "\x82\xA0"},
      {"\x1B\x24\x42\x24\x22\x1B\x28\x49\x24\x22", "\x82\xA0\x24\x22"},
      {"\x1B\x24\x42\x24", "\x24"},
  };
  for (const Case& c : cases) EXPECT_EQ(JisToShiftJis(c.in), c.out) << c.in;
}
