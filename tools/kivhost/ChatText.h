// What the console shows of chats and how a person writes a font: the live lines of a chat's
// changes, a received message with its font, and the "font" command's words. Only text: nothing
// is called here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "HostTypes.h"
#include "PropertyStore.h"

namespace kivhost {

// The line a chat's property write makes, without the "[chat K] " in front; nothing for a write
// that changes nothing a person sees. Session properties only.
std::optional<std::string> DescribeChatChange(const PropertyWrite& write, const std::optional<PropertyValue>& previous);

// A chat's state (property 1001) in words: "setting up", "open", "ended".
const char* ChatStateText(int32_t state);

// "sender: text  [font]", further lines of the text indented.
std::string DescribeMessage(const ReceivedMessage& message);

// "\"MS Gothic\" 10pt #FF0000 BU charset 128"; what the record leaves unset is left out.
std::string DescribeFont(const FontRecord& font);

// The font of the words from `first` on: SIZE COLOR STYLE [FACE...], where SIZE is a number,
// COLOR six hex digits RRGGBB, STYLE letters of B I U S, each "-" for none; no FACE, no face
// name. Nothing (and why, in error) when a word is not that.
std::optional<FontRecord> ParseFont(const CommandLine& line, size_t first, std::string& error);

// A text file as one message: UTF-8, its line ends as CR LF, without the line end that closes the
// file. Nothing (and why, in error) for a file that cannot be read, is empty, is not UTF-8 or is
// larger than MaxMessageFile.
inline constexpr std::uintmax_t MaxMessageFile = 1 << 20;
std::optional<std::u16string> ReadMessageFile(const std::filesystem::path& file, std::string& error);

// The console's font until the person sets one: the host's usual Japanese face, 9 points, black.
FontRecord DefaultChatFont();

}  // namespace kivhost
