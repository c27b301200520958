// The byte formats of the MSNFTP data connection: command lines ending in CR LF, and the file
// from sender to receiver in blocks, each a byte 0 and a 16-bit data length (low byte first)
// before its data, up to the end-of-data block 1 0 0.
//
// Both readers work over the caller's bytes and keep no state of their own: the line reader
// resumes from a cursor the caller holds, the block reader from the data count still owed by the
// current block, so nothing is scanned twice however the stream is chunked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framing/Framing.h"

inline constexpr std::size_t MsnftpBlockData = 2045;         // data bytes in a full block
inline constexpr std::size_t MsnftpBlockHeader = 3;
inline constexpr std::string_view MsnftpEndOfData{"\x01\x00\x00", 3};
// No command comes near this; a longer line without CR LF is no MSNFTP.
inline constexpr std::size_t MsnftpMaxLine = 1024;

enum class TMsnftpLine { Line, NeedMore, Malformed };

// The next command line of buffer at cursor.Start, without its CR LF. NeedMore consumes nothing;
// Malformed when more than MsnftpMaxLine bytes wait without a line end.
TMsnftpLine ReadCommandLine(std::string_view buffer, TFrameCursor& cursor, std::string_view& line);

struct TBlockScan {
  std::size_t Consumed = 0;  // bytes walked; the rest, a header cut short, must come again in front
                             // of the next bytes
  bool EndOfData = false;    // the end-of-data block was met; nothing after it is walked
};

// Walks bytes of the block stream, appending file data to data. blockRemaining is what the
// current block still owes and is updated, so the next call goes on where this one stopped. A
// header byte other than 1 starts a data block.
TBlockScan ScanBlocks(std::string_view bytes, std::int32_t& blockRemaining, std::string& data);

// The header of a data block of count bytes (at most MsnftpBlockData) into header[0..2].
void WriteBlockHeader(unsigned char* header, std::size_t count);
