// MD5 (RFC 1321), for the challenge answer and the mailbox sign-in page.
#pragma once

#include <string>
#include <string_view>

// 32 lower-case hex digits of the digest of the bytes of text.
std::string MD5HexDigest(std::string_view text);
