/*
 * Checks both sides of MSNFTP framing: file data travelling in blocks with a small header, and the
 * command lines around it. A stream is built with BlockStream and then fed back in reads of many
 * sizes, since a network read can end anywhere. The scanner and the line reader keep their
 * position in variables the caller owns, and these must be carried from one read to the next.
 */
#include "filetransfer/MsnftpFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MsnftpBlockStream.h"

namespace {

std::string FileBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The pattern repeats after 256 bytes, which does not divide the block size, so a lost, doubled
  // or shifted block changes the data.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  return bytes;
}

struct Received {
  std::string Data;
  bool EndOfData = false;
};

// Feeds the stream in reads of chunk bytes, as a receiver does: what a read leaves unwalked goes
// in front of the next one.
Received Feed(const std::string& stream, std::size_t chunk) {
  Received received;
  // Holds how much of the current block is still to come, and 0 means that a header is next. It
  // has to outlive the loop because a block may span many reads.
  std::int32_t remaining = 0;
  std::string rest;
  for (std::size_t at = 0; at < stream.size() && !received.EndOfData; at += chunk) {
    std::string bytes = rest + stream.substr(at, chunk);
    TBlockScan scan = ScanBlocks(bytes, remaining, received.Data);
    received.EndOfData = scan.EndOfData;
    rest = bytes.substr(scan.Consumed);
    // Block data is taken as it arrives, so only an incomplete header may be left over.
    EXPECT_LT(rest.size(), MsnftpBlockHeader);
  }
  return received;
}

}  // namespace

TEST(MsnftpFraming, FiveThousandBytesAreThreeBlocksWithTheirHeaders) {
  std::string stream = BlockStream(FileBytes(5000));
  ASSERT_EQ(stream.size(), 5000u + 3 * MsnftpBlockHeader);
  // A header is a zero byte and the length with its low byte first: FD 07 is 0x07FD = 2045, which
  // makes 2048 bytes with the header. The last block holds 5000 - 2 * 2045 = 910 = 0x038E.
  EXPECT_EQ(stream.substr(0, 3), std::string("\x00\xFD\x07", 3));
  EXPECT_EQ(stream.substr(2048, 3), std::string("\x00\xFD\x07", 3));
  EXPECT_EQ(stream.substr(4096, 3), std::string("\x00\x8E\x03", 3));
}

TEST(MsnftpFraming, BlocksComeApartHoweverTheReadsCutThem) {
  const std::string data = FileBytes(5000);
  const std::string stream = BlockStream(data);
  // Reads of one byte split every header; two blocks fit in one read of 4096, the whole stream in one.
  for (std::size_t chunk : {1u, 2u, 3u, 4u, 7u, 2047u, 2048u, 2049u, 4096u, 8192u}) {
    Received received = Feed(stream, chunk);
    EXPECT_EQ(received.Data, data) << "reads of " << chunk;
    EXPECT_FALSE(received.EndOfData);
  }
  for (std::size_t chunk : {1u, 2u, 2049u, 8192u}) {
    Received received = Feed(BlockStream(data.substr(0, 3000)) + std::string(MsnftpEndOfData), chunk);
    EXPECT_EQ(received.Data, data.substr(0, 3000)) << "reads of " << chunk;
    EXPECT_TRUE(received.EndOfData);
  }
}

TEST(MsnftpFraming, EndOfDataStopsTheWalk) {
  std::string data;
  std::int32_t remaining = 0;
  // Only the three bytes of the mark count as consumed; what follows is left for the caller.
  TBlockScan scan = ScanBlocks(std::string(MsnftpEndOfData) + "after", remaining, data);
  EXPECT_TRUE(scan.EndOfData);
  EXPECT_EQ(scan.Consumed, 3u);
  EXPECT_TRUE(data.empty());
  // The first byte alone already tells.
  EXPECT_TRUE(ScanBlocks("\x01", remaining, data).EndOfData);
}

TEST(MsnftpFraming, CommandLinesAreCutAtCrLfOnly) {
  std::string buffer;
  TFrameCursor cursor;
  std::string_view line;
  std::vector<std::string> lines;
  for (std::string piece : {"VE", "R MSNFTP\r", "\nUSR bob@example.com 42\r\nFIL 1\n"}) {
    // The line is a view into the buffer, which may move when the next piece is appended, so it is
    // copied into the list at once.
    buffer += piece;
    while (ReadCommandLine(buffer, cursor, line) == TMsnftpLine::Line) lines.emplace_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"VER MSNFTP", "USR bob@example.com 42"}));
  EXPECT_EQ(buffer.substr(cursor.Start), "FIL 1\n");
}

TEST(MsnftpFraming, AnEndlessLineIsMalformed) {
  TFrameCursor cursor;
  std::string_view line;
  EXPECT_EQ(ReadCommandLine(std::string(MsnftpMaxLine, 'x'), cursor, line), TMsnftpLine::NeedMore);
  // The cursor remembers how far the previous buffer was searched, so it must be reset before a
  // new one.
  cursor.Reset();
  EXPECT_EQ(ReadCommandLine(std::string(MsnftpMaxLine + 1, 'x'), cursor, line), TMsnftpLine::Malformed);
}
