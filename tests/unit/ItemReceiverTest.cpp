// The receive path shared by the notification and switchboard connections: items foreseen ahead of
// their handling.
#include "framing/ItemReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Receives bytes in reads of a given size and records what was foreseen and what was handled.
struct TRecordingReceiver {
  void Feed(std::string_view bytes, std::size_t read) {
    for (std::size_t at = 0; at < bytes.size(); at += read)
      Receiver.Receive(
          bytes.substr(at, read),
          [this](const TReceivedItem& item) {
            Handled.emplace_back(item.Item);
            // The tokens cut with the item are its first line's, however the item arrived.
            TTokens tokens;
            SplitCommand(tokens, item.Item);
            if (!std::equal(tokens.begin(), tokens.end(), item.Tokens.begin(), item.Tokens.end()))
              WrongTokens.emplace_back(item.Item);
            // Foreseen since the stream last started, and not handled before as often.
            auto since = Foreseen.begin() + static_cast<std::ptrdiff_t>(ForeseenAtStart);
            if (std::count(since, Foreseen.end(), item.Item) < std::count(Handled.begin() + HandledAtStart, Handled.end(), item.Item))
              Unforeseen.emplace_back(item.Item);
            if (Handled.size() == 1) ForeseenAtFirst = Foreseen.size();
            if (item.Item == "OUT") {
              Receiver.Reset();
              ForeseenAtStart = Foreseen.size();
              HandledAtStart = Handled.size();
            }
          },
          [this](const TReceivedItem& item) { Foreseen.emplace_back(item.Item); });
  }

  std::string Buffer;
  TItemReceiver Receiver{Buffer, MsgPayloadCommands};
  std::vector<std::string> Foreseen, Handled, Unforeseen, WrongTokens;
  std::size_t ForeseenAtFirst = 0, ForeseenAtStart = 0, HandledAtStart = 0;
};

std::string ListLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "ILN 7 NLN contact" + std::to_string(i) + "@example.com Contact%20" + std::to_string(i) + "\r\n";
  return lines;
}

}  // namespace

// However the stream is cut, each item is shown once, as the item it is (a payload with the lines
// in it as one item), with its tokens, before it is handled; in one large read, well before.
TEST(TItemReceiver, ForeseesEveryItemOnceBeforeItIsHandled) {
  const std::string stream = ListLines(3) + "MSG Hotmail Hotmail 15\r\nILN 1 NLN x\r\nab" + ListLines(60);
  for (std::size_t read : {std::size_t(1), std::size_t(7), std::size_t(64), stream.size()}) {
    SCOPED_TRACE(read);
    TRecordingReceiver receiver;
    receiver.Feed(stream, read);
    ASSERT_EQ(receiver.Handled.size(), 64u);
    EXPECT_EQ(receiver.Handled[3], "MSG Hotmail Hotmail 15\r\nILN 1 NLN x\r\nab");
    EXPECT_EQ(receiver.Foreseen, receiver.Handled);
    EXPECT_EQ(receiver.Unforeseen, std::vector<std::string>());
    EXPECT_EQ(receiver.WrongTokens, std::vector<std::string>());
    if (read == stream.size()) {
      EXPECT_GT(receiver.ForeseenAtFirst, 10u);
    }
  }
}

// Items foreseen but dropped when a handler ends the stream are not handled; the items of the next
// stream are foreseen afresh, from its first.
TEST(TItemReceiver, ForeseesTheNextStreamAfresh) {
  for (std::size_t read : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
    SCOPED_TRACE(read);
    TRecordingReceiver receiver;
    const std::string ended = ListLines(2) + "OUT\r\n" + ListLines(5);
    receiver.Feed(ended, ended.size());
    EXPECT_EQ(receiver.Handled.size(), 3u);
    EXPECT_EQ(receiver.Foreseen.size(), 8u);
    receiver.Feed("ILN 1 NLN next@example.com Next\r\n" + ListLines(1), read);
    ASSERT_EQ(receiver.Handled.size(), 5u);
    EXPECT_EQ(receiver.Handled[3], "ILN 1 NLN next@example.com Next");
    EXPECT_EQ(receiver.Unforeseen, std::vector<std::string>());
  }
}
