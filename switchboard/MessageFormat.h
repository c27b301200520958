// The chat payloads the plug-in builds and reads: the text message with its font in two header
// lines, the typing notice, and the kind of a received payload.
#pragma once

#include <string>
#include <string_view>

#include "frame/KivTypes.h"
#include "support/MsnUtils.h"

// The two font lines of a text message, "X-MMS-IM-Format: ..." and "X-KIV-IM-Format: ...", joined
// by CR LF, without a final line end.
std::string EncodeFontHeaders(const TKivFontInfo& font);

// The whole payload of a text message: the MIME lines, the font lines, the empty line, the text.
std::u16string BuildMessagePayload(std::u16string_view text, const TKivFontInfo& font);

// Reads the values of the two font lines back into font (every field but First and FontName) and
// the face name into name; the caller points FontName at it. First is left 0.
void DecodeFontHeaders(std::string_view mmsValue, std::string_view kivValue, TKivFontInfo& font,
                       std::u16string& name);

// The typing notice for signInName, in the sign-in name's own 8-bit code.
std::string TypingPayload(std::string_view signInName);

// Nudge: another participant's call for attention. Ignored: what later clients send one another
// (their capabilities, keep-alives, peer-to-peer data, custom emoticons, handwriting, other
// datacasts), which nobody typed and nobody is shown.
enum class TMsnPayloadKind { Control, Invitation, Nudge, Ignored, Text };

// By the Content-Type value: control messages (typing) and file-transfer invitations; then the
// content types of later clients, by the value before any ";" without regard to case, a datacast
// being a nudge when its body says "ID: 1"; everything else, also a payload without a content
// type, is a text message. body is read for a datacast only.
TMsnPayloadKind ClassifyPayload(const THeaderList& headers, std::u16string_view body);

// Whether a payload of that kind opens a chat the host does not show yet: what a person sent into
// it does (a text, an invitation, a nudge), a typing notice and what clients send one another do not.
bool OpensChat(TMsnPayloadKind kind);
