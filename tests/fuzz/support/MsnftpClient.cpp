/*
 * Takes a transfer's bytes off the front, one command line at a time, until a first byte of 0 or 1
 * marks the start of the blocks. The size from the latest FIL passes to the block check, which
 * consumes the rest, so no line is looked for after a block.
 */
#include "tests/fuzz/support/MsnftpClient.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/ClientLines.h"
#include "tests/fuzz/support/OfferedFiles.h"

namespace fuzz {
namespace {

// At most ten digits, so the largest value, 9999999999, fits the 64-bit size and std::stoll cannot
// throw.
bool IsDecimal(std::string_view text) {
  return !text.empty() && text.size() <= 10 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Data that falls short of size passes, since the transfer may have ended early.
void RequireFileBlocks(std::string_view blocks, std::int64_t size) {
  std::size_t sent = 0;
  while (!blocks.empty()) {
    auto kind = static_cast<unsigned char>(blocks[0]);
    if (kind == 1) {
      Require(sent == 0 && size == 0, "the end-of-data block goes out only for an empty file");
      Require(blocks.size() <= 3 && blocks.substr(1) == std::string_view("\0\0", blocks.size() - 1),
              "the end-of-data block is 1 0 0 and nothing follows it");
      return;
    }
    Require(kind == 0, "a block starts with 0 or 1");
    if (blocks.size() < 3) return;  // cut short at the end
    // Low byte first: 0 253 7 announces 253 + 7 * 256 = 2045 bytes.
    std::size_t count = static_cast<unsigned char>(blocks[1]) | static_cast<std::size_t>(static_cast<unsigned char>(blocks[2])) << 8;
    Require(count >= 1 && count <= 2045, "a data block carries 1 to 2045 bytes");
    // substr stops at the end of the view, so a cut block is checked for the bytes it has.
    std::string_view data = blocks.substr(3, count);
    for (std::size_t at = 0; at < data.size(); ++at)
      Require(data[at] == OfferedByte(sent + at), "the blocks carry the offered file in order");
    sent += data.size();
    Require(static_cast<std::int64_t>(sent) <= size, "no more data than FIL announced");
    blocks.remove_prefix(std::min(blocks.size(), 3 + count));
  }
}

}  // namespace

void RequireMsnftpClient(std::string_view written, bool cutShort) {
  // -1 tells "no FIL yet" from a FIL of 0.
  std::int64_t announced = -1;
  while (!written.empty()) {
    if (written[0] == '\0' || written[0] == '\1') {
      Require(announced >= 0, "blocks go out only after FIL");
      RequireFileBlocks(written, announced);
      return;
    }
    std::size_t end = written.find("\r\n");
    if (end == std::string_view::npos) {
      Require(cutShort, "the transfer writes whole lines");
      RequireLineStart(written);
      return;
    }
    std::string_view line = written.substr(0, end);
    written.remove_prefix(end + 2);
    // The search was for the pair, so this catches a lone CR or LF.
    Require(line.find_first_of("\r\n") == std::string_view::npos, "a command line holds no line end");
    if (line.starts_with("FIL ")) {
      Require(IsDecimal(line.substr(4)), "FIL announces a decimal size");
      announced = std::stoll(std::string(line.substr(4)));
      continue;
    }
    Require(line == "VER MSNFTP" || line == "TFR" || line == "BYE 16777989" || line == "CCL" || line.starts_with("USR "),
            "each line is an MSNFTP command of the transfer's");
  }
}

}  // namespace fuzz
