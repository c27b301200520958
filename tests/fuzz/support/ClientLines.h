// What a client may write to its server: whole command lines, each a command of the client's
// dialect and ended by CR LF with no other byte below 0x20 in it; after a payload command (MSG, QRY)
// exactly the bytes its last token announces, no more than the dialect allows. Anything else
// means that text from outside has changed what the client says, or a line was cut: the check
// aborts. Only where the connection ended while its writes blocked (cutShort) may the last line or
// payload end early.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "switchboard/MsnSession.h"

namespace fuzz {

struct TClientDialect {
  std::initializer_list<std::string_view> Commands;
  std::initializer_list<std::string_view> PayloadCommands;  // among Commands
  std::size_t MostPayloadBytes;
};

// The challenge answer, QRY's payload, is an MD5 digest in hexadecimal.
inline constexpr TClientDialect NotificationClient{
    {"VER", "CVR", "USR", "SYN", "CHG", "REA", "ADD", "REM", "ADG", "RMG", "REG", "XFR", "URL", "BLP", "QRY", "PNG"},
    {"QRY"},
    32};

inline constexpr TClientDialect SwitchboardClient{
    {"USR", "ANS", "CAL", "MSG", "OUT"}, {"MSG"}, TMsnSession::MaxPayloadBytes};

void RequireClientLines(std::string_view written, const TClientDialect& dialect, bool cutShort = false);
// A line cut short: no byte below 0x20 in it, but for the CR of its end.
void RequireLineStart(std::string_view start);

}  // namespace fuzz
