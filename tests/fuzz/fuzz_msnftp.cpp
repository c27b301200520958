#include "filetransfer/MsnftpFraming.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

struct Walked {
  std::string Data;
  bool EndOfData = false;
  std::string Rest;  // what the last read left for the next
};

// The block stream fed in reads of chunk bytes, as the receiver feeds it.
Walked WalkBlocks(std::string_view stream, std::size_t chunk) {
  Walked walked;
  std::int32_t remaining = 0;
  for (std::size_t at = 0; at < stream.size() && !walked.EndOfData; at += chunk) {
    std::string bytes = walked.Rest + std::string(stream.substr(at, chunk));
    TBlockScan scan = ScanBlocks(bytes, remaining, walked.Data);
    Require(scan.Consumed <= bytes.size(), "the walk stays inside the bytes");
    Require(remaining >= 0 && remaining <= 0xFFFF, "a block owes at most its 16-bit length");
    walked.EndOfData = scan.EndOfData;
    walked.Rest = bytes.substr(scan.Consumed);
    Require(walked.EndOfData || walked.Rest.size() < MsnftpBlockHeader, "only a cut header is left over");
  }
  return walked;
}

std::vector<std::string> CommandLines(std::string_view stream, std::size_t chunk, bool& malformed) {
  std::vector<std::string> lines;
  std::string buffer;
  TFrameCursor cursor;
  std::string_view line;
  malformed = false;
  for (std::size_t at = 0; at < stream.size() && !malformed; at += chunk) {
    buffer.append(stream.substr(at, chunk));
    for (TMsnftpLine read; (read = ReadCommandLine(buffer, cursor, line)) != TMsnftpLine::NeedMore;) {
      if (read == TMsnftpLine::Malformed) {
        malformed = true;
        break;
      }
      Require(line.find("\r\n") == std::string_view::npos, "a line holds no CR LF");
      lines.emplace_back(line);
    }
  }
  return lines;
}

}  // namespace

// The first byte chooses the read size; the rest is the stream, read both as blocks and as
// command lines: however it is cut, the same comes out.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size < 1) return 0;
  std::size_t chunk = 1 + data[0] % 64;
  std::string_view stream = AsText(data + 1, size - 1);

  Walked whole = WalkBlocks(stream, stream.size() + 1);
  Walked cut = WalkBlocks(stream, chunk);
  Require(whole.Data == cut.Data && whole.EndOfData == cut.EndOfData, "blocks: reads cut anywhere give the same data");
  Require(whole.Data.size() <= stream.size(), "no more data than bytes");

  bool wholeMalformed, cutMalformed;
  std::vector<std::string> wholeLines = CommandLines(stream, stream.size() + 1, wholeMalformed);
  std::vector<std::string> cutLines = CommandLines(stream, chunk, cutMalformed);
  if (!wholeMalformed && !cutMalformed) Require(wholeLines == cutLines, "lines: reads cut anywhere give the same lines");
  return 0;
}
