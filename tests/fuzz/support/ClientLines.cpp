#include "tests/fuzz/support/ClientLines.h"

#include <algorithm>
#include <array>

#include "tests/fuzz/FuzzCheck.h"

namespace fuzz {
namespace {

constexpr std::array<std::string_view, 16> kClientCommands = {"VER", "CVR", "USR", "SYN", "CHG", "REA", "ADD", "REM",
                                                              "ADG", "RMG", "REG", "XFR", "URL", "BLP", "QRY", "PNG"};

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

void RequireClientLines(std::string_view written) {
  while (!written.empty()) {
    std::size_t end = written.find("\r\n");
    Require(end != std::string_view::npos, "the client writes whole lines");
    std::string_view line = written.substr(0, end);
    written.remove_prefix(end + 2);
    Require(std::none_of(line.begin(), line.end(), IsControl), "a command line holds no control byte");
    std::string_view command = line.substr(0, line.find(' '));
    Require(std::find(kClientCommands.begin(), kClientCommands.end(), command) != kClientCommands.end(),
            "each line is a command of the client's");
    if (command != "QRY") continue;
    Require(line.size() >= 3 && line.substr(line.size() - 3) == " 32", "a QRY announces its 32 bytes");
    std::string_view answer = written.substr(0, 32);
    Require(answer.size() == 32 && std::all_of(answer.begin(), answer.end(), IsLowerHex),
            "the challenge answer is 32 hexadecimal digits");
    written.remove_prefix(32);
  }
}

}  // namespace fuzz
