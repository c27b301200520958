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

enum class TMsnPayloadKind { Control, Invitation, Text };

// By the Content-Type value: control messages (typing) and file-transfer invitations; everything
// else, also a payload without a content type, is a text message.
TMsnPayloadKind ClassifyPayload(const THeaderList& headers);
