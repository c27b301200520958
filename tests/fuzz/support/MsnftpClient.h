// What a transfer may write on its data connection in either role: whole MSNFTP command lines
// ("VER MSNFTP", "USR" with its account and auth cookie, "FIL" with a decimal size, "TFR",
// "BYE 16777989", "CCL"), with no line end inside one; and after a FIL, to the end, the offered
// file (OfferedFiles.h) from its first byte on, in blocks of 1 to 2045 data bytes and no more than
// the size announced, the end-of-data block only for an empty file and nothing after it. The
// last block may be cut short where the transfer ended, and so may the last line where the
// connection ended while its writes blocked (cutShort). Anything else aborts.
#pragma once

#include <string_view>

namespace fuzz {

void RequireMsnftpClient(std::string_view written, bool cutShort = false);

}  // namespace fuzz
