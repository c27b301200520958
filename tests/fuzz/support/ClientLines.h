// What a notification client may write to its server: whole command lines, each a command of the
// client's and ended by CR LF with no other control byte in it, and right after each QRY line the
// 32 lower-case hexadecimal digits of its answer. Anything else means that text from outside has
// changed what the client says (or a line was cut): the check aborts.
#pragma once

#include <string_view>

namespace fuzz {

void RequireClientLines(std::string_view written);

}  // namespace fuzz
