// The chat payloads: the font lines both ways, the text message, the typing notice, the kind of a
// received payload, and how a payload too long for one MSG is cut into several.
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "switchboard/MessageFormat.h"
#include "switchboard/PayloadPieces.h"

namespace {

// Marks a number that is not set. The encoder writes nothing between "=" and ";" for it; the
// decoder gives it for a missing or unreadable size or back colour, but falls back to 1 for the
// charset and 0 for the colour.
constexpr std::int32_t N = -1;  // none

// Size is written in decimal, but charset and colours in upper-case hex without leading zeros:
// charset 128 gives CS=80 and colour 255 gives CO=FF. Style is a bit set, 2 for B, 4 for I, 8 for
// U and 16 for S, so 2 + 8 gives EF=BU; bits 1 and 32 write no letter.
TEST(MessageFormat, FontLinesAreWrittenFieldByField) {
  struct Case {
    const char* What;
    TKivFontInfo Font;
    std::string Lines;
  };
  const Case cases[] = {
      {"bold underlined red Arial", {0, u"Arial", 0, 10, 255, N, 2 + 8},
       "X-MMS-IM-Format: FN=Arial; EF=BU; CO=FF; CS=0;\r\nX-KIV-IM-Format: FS=10; BC=;"},
      {"a blank in the face name, Shift_JIS, every style", {0, u"MS Gothic", 128, 9, 0, 0xFFFFFF, 2 + 4 + 8 + 16},
       "X-MMS-IM-Format: FN=MS%20Gothic; EF=BIUS; CO=0; CS=80;\r\nX-KIV-IM-Format: FS=9; BC=FFFFFF;"},
      {"a Japanese face name: three groups per character", {0, u"ＭＳ 明朝", 128, N, N, N, 0},
       "X-MMS-IM-Format: FN=%EF%BC%AD%EF%BC%B3%20%E6%98%8E%E6%9C%9D; EF=; CO=; CS=80;\r\n"
       "X-KIV-IM-Format: FS=; BC=;"},
      {"nothing at all", {0, nullptr, N, N, N, N, 0},
       "X-MMS-IM-Format: FN=; EF=; CO=; CS=;\r\nX-KIV-IM-Format: FS=; BC=;"},
      {"bits without a meaning", {0, nullptr, N, N, N, N, 1 + 32}, "X-MMS-IM-Format: FN=; EF=; CO=; CS=;\r\nX-KIV-IM-Format: FS=; BC=;"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeFontHeaders(c.Font), c.Lines) << c.What;

  // Uses the case at index 3, the font with nothing set, so a case put in before it changes what
  // is expected here. The encoded lines end without a line break; the payload adds that and the
  // blank line, and keeps the line break inside the text.
  EXPECT_EQ(BuildMessagePayload(u"こんにちは\r\n2 lines", cases[3].Font),
            u"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            u"X-MMS-IM-Format: FN=; EF=; CO=; CS=;\r\nX-KIV-IM-Format: FS=; BC=;\r\n\r\nこんにちは\r\n2 lines");
}

// A field that can't be read gets its default and the rest of the line still counts. The strings
// are header values without their names. A size may also be hex after "$", so "$10" reads as 16,
// while a colour of nine hex digits is refused whole rather than cut to eight.
TEST(MessageFormat, FontLinesAreReadLeniently) {
  struct Case {
    const char* What;
    std::string Mms, Kiv;
    std::u16string Name;
    std::int32_t Charset, FontSize, Color, BackColor;
    std::uint32_t Style;
  };
  const Case cases[] = {
      {"unknown keys ignored, hex of either case", "FN=MS%20UI%20Gothic; EF=I; CO=ff0000; CS=80; PF=31", "",
       u"MS UI Gothic", 128, N, 16711680, N, 4},
      {"no format lines", "", "", u"", 1, N, 0, N, 0},
      {"lower-case effects set nothing", "FN=Arial; EF=bu; CO=0; CS=0;", "FS=12; BC=C0C0C0;", u"Arial", 0, 12, 0,
       0xC0C0C0, 0},
      {"keys of any case, blanks and controls trimmed", " fn=%E6%98%8E%E6%9C%9D ;\tef=SIB;co=1", "fs=$10 ; bc=zz",
       u"明朝", 1, 16, 1, N, 2 + 4 + 16},
      {"nine hex digits are not hex, a word is no size", "CO=0000000FF; CS=;", "FS=ten; BC=123456789", u"", 1, N, 0,
       N, 0},
      {"of two pieces with one key the first counts", "FN=Arial; fn=Other; CO=1; co=2", "FS=9; fs=10", u"Arial", 1, 9,
       1, N, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Font and name start with values that no case expects in those places, such as style 99 and
    // the name "stale", so a field the decoder left untouched would show up as a failure.
    TKivFontInfo font{7, nullptr, 0, 0, 0, 0, 99};
    std::u16string name = u"stale";
    DecodeFontHeaders(c.Mms, c.Kiv, font, name);
    EXPECT_EQ(name, c.Name);
    EXPECT_EQ(font.First, 0);
    EXPECT_EQ(font.Charset, c.Charset);
    EXPECT_EQ(font.FontSize, c.FontSize);
    EXPECT_EQ(font.Color, c.Color);
    EXPECT_EQ(font.BackColor, c.BackColor);
    EXPECT_EQ(font.Style, c.Style);
  }
}

// Sends the font through ParseHeaders as a received message would go, so the two encoded lines
// must also be well-formed headers. The face name comes back in its own string, and that is what
// is compared with the name sent.
TEST(MessageFormat, AWrittenFontReadsBackTheSame) {
  TKivFontInfo sent{0, u"ＭＳ Ｐゴシック", 128, 11, 0x123456, 0xABCDEF, 2 + 16};
  std::string lines = EncodeFontHeaders(sent);
  THeaderList headers = ParseHeaders(lines);
  TKivFontInfo read{};
  std::u16string name;
  DecodeFontHeaders(headers.Value("X-MMS-IM-Format"), headers.Value("X-KIV-IM-Format"), read, name);
  EXPECT_EQ(name, sent.FontName);
  EXPECT_EQ(read.Charset, sent.Charset);
  EXPECT_EQ(read.FontSize, sent.FontSize);
  EXPECT_EQ(read.Color, sent.Color);
  EXPECT_EQ(read.BackColor, sent.BackColor);
  EXPECT_EQ(read.Style, sent.Style);
}

// The header's name is matched in any case, but the control and invitation types must match in
// case too; the datacast and the ignored types are taken in any case. A datacast is a nudge only
// when its ID is exactly 1, so 11 is ignored. A type that is not known counts as text, so that an
// odd message is still shown as one.
TEST(MessageFormat, PayloadsAreClassifiedByTheirContentType) {
  struct Case {
    const char* Header;
    const char16_t* Body;
    TMsnPayloadKind Kind;
  };
  const Case cases[] = {
      {"MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: bob@example.com", u"\r\n",
       TMsnPayloadKind::Control},
      {"content-type: text/x-msmsgsinvite; charset=UTF-8", u"", TMsnPayloadKind::Invitation},
      {"Content-Type: TEXT/X-MSMSGSCONTROL", u"", TMsnPayloadKind::Text},  // the value's case counts
      {"Content-Type: text/x-msmsgsprofile; charset=UTF-8", u"", TMsnPayloadKind::Text},
      {"Content-Type:text/x-msmsgscontrol", u"", TMsnPayloadKind::Text},  // no blank after the colon
      {"MIME-Version: 1.0", u"", TMsnPayloadKind::Text},
      {"Content-Type: text/plain; charset=UTF-8", u"ID: 1\r\n\r\n", TMsnPayloadKind::Text},
      {"Content-Type: text/x-msnmsgr-datacast\r\n", u"ID: 1\r\n\r\n", TMsnPayloadKind::Nudge},
      {"Content-Type: Text/X-MsnMsgr-Datacast; charset=UTF-8", u"id: 1", TMsnPayloadKind::Nudge},
      {"Content-Type: text/x-msnmsgr-datacast", u"ID: 2\r\nData: 1.wnk\r\n\r\n", TMsnPayloadKind::Ignored},
      {"Content-Type: text/x-msnmsgr-datacast", u"ID: 11", TMsnPayloadKind::Ignored},
      {"Content-Type: text/x-msnmsgr-datacast", u"", TMsnPayloadKind::Ignored},
      {"Content-Type: text/x-clientcaps", u"Client-Name: Later 7.5\r\nChat-Logging: Y\r\n", TMsnPayloadKind::Ignored},
      {"Content-Type: text/x-keepalive", u"", TMsnPayloadKind::Ignored},
      {"Content-Type: application/x-msnmsgrp2p\r\nP2P-Dest: alice@example.com", u"\uFFFD", TMsnPayloadKind::Ignored},
      {"Content-Type: text/x-mms-emoticon", u"(yy)\tPHNhZnM=\t", TMsnPayloadKind::Ignored},
      {"Content-Type: TEXT/X-MMS-ANIMEMOTICON ; charset=UTF-8", u"", TMsnPayloadKind::Ignored},
      {"Content-Type: application/x-ms-ink", u"base64:AAAA", TMsnPayloadKind::Ignored},
      {"Content-Type: image/gif", u"base64:R0lGODlh", TMsnPayloadKind::Ignored},
      // Only the content type itself counts, not a longer one that begins with it.
      {"Content-Type: image/gifs", u"", TMsnPayloadKind::Text},
      {"Content-Type: text/x-keepalive-later", u"", TMsnPayloadKind::Text},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyPayload(ParseHeaders(c.Header), c.Body), c.Kind) << c.Header;
}

// Each piece: at most the limit, the whole header, a body that is whole UTF-8; together the body.
void ExpectPieces(const std::string& header, const std::string& body, std::size_t limit, std::size_t count) {
  std::vector<std::string> pieces = SplitPayload(header + body, limit);
  // ASSERT leaves only this helper, not the test that called it, so the caller's later checks
  // still run.
  ASSERT_EQ(pieces.size(), count);
  std::string joined;
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), limit);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It must hold before the header's length is cut off the piece below.
    ASSERT_EQ(piece.rfind(header, 0), 0u);
    std::string part = piece.substr(header.size());
    // The conversion gives an empty string for UTF-8 that is not valid, so a character cut in two
    // shows here. A piece with no body at all fails as well.
    EXPECT_FALSE(platform::Utf8ToUtf16(part).empty()) << "cut inside a character: " << part;
    joined += part;
  }
  EXPECT_EQ(joined, body);
}

TEST(PayloadPieces, ALongBodyIsCutAtWholeCharactersPreferablyAtABreak) {
  const std::string header = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
  // The header is 62 bytes, which leaves 1600 for the body. This body fills them exactly, and a
  // payload of just the limit must stay one piece.
  std::string fits = std::string(1662 - header.size(), 'a');
  EXPECT_EQ(SplitPayload(header + fits, 1662), std::vector<std::string>{header + fits});

  std::string words;
  while (words.size() < 4000) words += "word" + std::to_string(words.size()) + " ";
  // The words come to a little over 4000 bytes, so two bodies of at most 1600 leave a third;
  // cutting back to a blank loses less than one word per piece.
  ExpectPieces(header, words, 1662, 3);
  std::vector<std::string> pieces = SplitPayload(header + words, 1662);
  EXPECT_EQ(pieces[0].back(), ' ') << "not cut after a blank";

  // Each line is 16 bytes, so 100 of them fill the 1600 bytes of room exactly, and the CR LF must
  // stay together at the end of the piece.
  std::string lines;
  while (lines.size() < 2000) lines += "a line of text\r\n";
  pieces = SplitPayload(header + lines, 1662);
  EXPECT_EQ(pieces[0].substr(pieces[0].size() - 2), "\r\n");

  std::string japanese;
  for (int i = 0; i < 1000; ++i) japanese += "日本語、";  // 12 bytes per group, no blank
  // Three-byte characters fit 533 times into 1600 bytes, using 1599. The 12000 bytes therefore
  // need eight pieces.
  ExpectPieces(header, japanese, 1662, 8);
  ExpectPieces(header, "x" + japanese, 1662, 8);  // off by one byte: the cut moves back
  // With no blank to cut at, the first piece takes 1600 letters; the second gets the other 400 and
  // the whole four-byte character.
  ExpectPieces(header, std::string(2000, 'z') + "\xF0\x9F\x98\x80", 1662, 2);
}

TEST(PayloadPieces, AHeaderWithoutRoomGivesOnePieceCutAtACharacter) {
  // This header is 1672 bytes, longer than the limit by itself, so no piece could hold it and any
  // of the body.
  std::string header = "X-Long: " + std::string(1660, 'h') + "\r\n\r\n";
  std::vector<std::string> pieces = SplitPayload(header + "body", 1662);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], (header + "body").substr(0, 1662));
  // There is no blank line here, so no header to repeat. A cut at 1662 would keep one byte of the
  // last character's three, so it moves back to 1661.
  pieces = SplitPayload(std::string(1661, 'x') + "あ", 1662);
  EXPECT_EQ(pieces, std::vector<std::string>{std::string(1661, 'x')});
}

}  // namespace
