/*
 * Splits received bytes into command lines or file data and builds block headers; the caller keeps
 * unconsumed bytes and passes them again before the next ones.
 */
#include "filetransfer/MsnftpFraming.h"

#include <algorithm>

TMsnftpLine ReadCommandLine(std::string_view buffer, TFrameCursor& cursor, std::string_view& line) {
  TFramedItem item;
  if (NextItem(buffer, cursor, {}, item) == TFrameResult::Item) {
    line = item.Item;
    return TMsnftpLine::Line;
  }
  // Lines already returned lie before cursor.Start and don't count: 1024 waiting bytes still need
  // more, 1025 are malformed.
  return buffer.size() - cursor.Start > MsnftpMaxLine ? TMsnftpLine::Malformed : TMsnftpLine::NeedMore;
}

TBlockScan ScanBlocks(std::string_view bytes, std::int32_t& blockRemaining, std::string& data) {
  TBlockScan scan;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (blockRemaining > 0) {
      std::size_t take = std::min(bytes.size() - at, static_cast<std::size_t>(blockRemaining));
      data.append(bytes.substr(at, take));
      blockRemaining -= static_cast<std::int32_t>(take);
      at += take;
      continue;
    }
    if (static_cast<unsigned char>(bytes[at]) == 1) {
      scan.EndOfData = true;
      // The first byte alone ends the data, so an end block cut short must not push Consumed past
      // the input.
      at = std::min(bytes.size(), at + MsnftpBlockHeader);
      break;
    }
    if (bytes.size() - at < MsnftpBlockHeader) break;
    // Bytes 0 FD 07 give 0x07FD, 2045; after a length of 0 the next byte starts another header.
    blockRemaining = static_cast<unsigned char>(bytes[at + 1]) | static_cast<unsigned char>(bytes[at + 2]) << 8;
    at += MsnftpBlockHeader;
  }
  scan.Consumed = at;
  return scan;
}

void WriteBlockHeader(unsigned char* header, std::size_t count) {
  header[0] = 0;
  header[1] = static_cast<unsigned char>(count & 0xFF);
  header[2] = static_cast<unsigned char>(count >> 8 & 0xFF);
}
