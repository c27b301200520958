// Cutting a stream into items and a command line into tokens. This also runs in the 32-bit Windows tests, where a length read into
// a size_t would wrap.
#include "framing/Framing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/MsnUtils.h"

namespace {

std::vector<std::string> CommandTokens(std::string_view item) {
  TTokens tokens;
  SplitCommand(tokens, item);
  return {tokens.begin(), tokens.end()};
}

}  // namespace

TEST(Framing, PayloadLengthsAreReadInSixtyFourBits) {
  struct Case {
    const char* What;
    std::string Stream;
    std::vector<std::string> Items;
    std::uint64_t NeedTotal;  // of the payload item left waiting, 0 for none
  } cases[] = {
      {"a small length takes its bytes", "MSG a b 4\r\nabcdOUT OTH\r\n", {"MSG a b 4\r\nabcd", "OUT OTH"}, 0},
      {"2^32 + 4 does not wrap to 4", "MSG a b 4294967300\r\nabcdOUT OTH\r\n", {}, 20 + 4294967300ull},
      {"2^32 does not wrap to 0", "OUT OTH\r\nMSG a b 4294967296\r\nOUT OTH\r\n", {"OUT OTH"}, 20 + 4294967296ull},
      {"the largest 64-bit length, its line added", "MSG a b 18446744073709551615\r\nOUT\r\n", {}, UINT64_MAX},
      {"beyond 64 bits", "MSG a b 99999999999999999999999\r\nOUT\r\n", {}, UINT64_MAX},
      {"not a number: an ordinary line", "MSG a b 42x\r\nOUT\r\n", {"MSG a b 42x", "OUT"}, 0},
  };
  for (const auto& c : cases) {
    TFrameCursor cursor;
    TFramedItem item;
    std::vector<std::string> items;
    while (NextItem(c.Stream, cursor, MsgPayloadCommands, item) == TFrameResult::Item) items.emplace_back(item.Item);
    EXPECT_EQ(items, c.Items) << c.What;
    EXPECT_EQ(cursor.NeedTotal, c.NeedTotal) << c.What;

    std::vector<std::string> lines;
    std::string rest;
    SplitLines(c.Stream, lines, rest);
    EXPECT_EQ(lines, c.Items) << c.What;
    EXPECT_EQ(rest.empty(), c.NeedTotal == 0) << c.What;
  }
}

// The tokens are those of SplitTokens on a single space, whatever the spaces' places in the eight-byte
// steps of the cutter, next to bytes that differ from a space by one bit or by the high bit alone.
TEST(Framing, SplitCommandCutsTheFirstLineOnSingleSpaces) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {" ", {""}},
      {"LST a@b.c Name 11 1", {"LST", "a@b.c", "Name", "11", "1"}},
      {"a  b", {"a", "", "b"}},
      {" a", {"", "a"}},
      {"a ", {"a"}},
      {"1234567 9 12345678 0", {"1234567", "9", "12345678", "0"}},
      {"x !y\xA0z!", {"x", "!y\xA0z!"}},
      {"USR 5 OK\r\nMSG x y 2\r\n", {"USR", "5", "OK"}},
      {"a\rb c\nd e", {"a\rb", "c\nd", "e"}},
  };
  for (const auto& [item, tokens] : cases) EXPECT_EQ(CommandTokens(item), tokens) << item;

  std::mt19937 random(13);
  const char alphabet[] = {' ', ' ', 'a', '!', '\xA0', '`', '\r', '\n'};
  for (int round = 0; round < 2000; ++round) {
    std::string item(random() % 40, ' ');
    for (char& c : item) c = alphabet[random() % sizeof alphabet];
    EXPECT_EQ(CommandTokens(item), SplitTokens(item.substr(0, item.find("\r\n")), " ")) << item;
  }
}

TEST(Framing, LineTokenAtIsTheTokenSplitLineCuts) {
  std::mt19937 random(17);
  const char alphabet[] = {' ', ' ', 'a', 'b', '\xA0'};
  TTokens tokens;
  for (int round = 0; round < 2000; ++round) {
    std::string line(random() % 24, ' ');
    for (char& c : line) c = alphabet[random() % sizeof alphabet];
    SplitLine(tokens, line);
    for (int index = 0; index < 8; ++index) EXPECT_EQ(LineTokenAt(line, index), TokenAt(tokens, index)) << line << " " << index;
  }
}

TEST(Framing, TrimmingTakesBlanksAndControlBytesDelIncluded) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" \t\x7F abc d\x7F\r\n", "abc d"}, {"\x7F", ""}, {"a\x7F" "b", "a\x7F" "b"}, {"\x80x\xFF", "\x80x\xFF"}};
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(TrimSpacesAndControls(text), trimmed) << text;
}
