// Cutting a stream into items. This also runs in the 32-bit Windows tests, where a length read into
// a size_t would wrap.
#include "notification/Framing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
