// Hiding credentials in what goes to the protocol log: tickets, switchboard cookies, the MSPAuth
// value and the auth cookies of file transfers. Works on whole items only, so a secret is never
// logged in part.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framing/Framing.h"

inline constexpr std::string_view MaskedText = "(hidden)";

// The text with the token at index of its first line (single spaces) replaced by MaskedText;
// unchanged when the line has no such token.
std::string MaskToken(std::string_view text, int index);
// The text with the value of every "key: value" line (key letter case ignored, as the
// header reader does) replaced by MaskedText.
std::string MaskHeaderValue(std::string_view text, std::string_view key);

// A notification-server item as received, with the tokens of its command line, its credentials
// hidden: the cookie of "XFR <id> SB <addr> CKI <cookie>" and of "RNG <sid> <addr> CKI <cookie> ...",
// and the MSPAuth value of a profile message. The item itself when it can hold none of them, so
// that most items are logged without a copy; else the masked text, which buffer keeps.
std::string_view MaskReceivedItem(std::string_view item, const TTokens& tokens, std::string& buffer);
// A notification-server line as sent: the ticket of "USR <id> TWN S <ticket>". The line itself
// when it holds none; else the masked text, which buffer keeps.
std::string_view MaskSentLine(std::string_view line, std::string& buffer);
// A switchboard line as sent: the cookie of "USR <id> <name> <cookie>" and of
// "ANS <id> <name> <cookie> <session id>"; in a payload, the "AuthCookie" of a file transfer's
// invitation, the credential of its data connection. The line itself when it holds none; else the
// masked text, which buffer keeps.
std::string_view MaskSentSwitchboardLine(std::string_view line, std::string& buffer);
// A switchboard item as received, the "AuthCookie" of a file transfer's invitation hidden. The
// item itself when it is no invitation; else the masked text, which buffer keeps.
std::string_view MaskReceivedSwitchboardItem(std::string_view item, std::string& buffer);
