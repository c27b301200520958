// What this side announced in its invitation messages, read back from what it wrote into the
// chats as a contact would read it, so that a fuzz input can use values it cannot know (the
// cookies are drawn at random): in text from the input, "$C" stands for the invitation cookie
// this side sent last, "$A" for the auth cookie it announced last and "$P" for the port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// text with the three replaced from written, what the client wrote (empty, or 6891 for the port,
// before any was sent).
std::string WithAnnounced(std::string_view text, const std::string& written);
// The port announced last in written, 6891 before any (0 for one that is no port).
std::uint16_t AnnouncedPort(const std::string& written);

}  // namespace fuzz
