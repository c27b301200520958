#include "ChatText.h"

#include <cctype>
#include <cstdio>
#include <fstream>

#include "HostPaths.h"
#include "RecordDecoding.h"
#include "platform/CodePage.h"

namespace kivhost {

namespace {

constexpr uint32_t CaptionKey = 1000, StateKey = 1001, TypingKey = 1008;

struct StyleLetter {
  char Letter;
  uint32_t Bit;
};
// The table's order is the order in which letters are shown: a Style of 10 is 2 and 8, so it reads
// "BU".
constexpr StyleLetter StyleLetters[] = {{'B', 2}, {'I', 4}, {'U', 8}, {'S', 16}};

// A BGR colour as a person writes it, #RRGGBB.
std::string ColorText(int32_t bgr) {
  // Red sits in the lowest byte, so 0x0080FF gives "#FF8000". The result is seven characters and a
  // terminator, which fills the buffer exactly.
  auto value = static_cast<uint32_t>(bgr);
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", value & 0xFF, value >> 8 & 0xFF, value >> 16 & 0xFF);
  return text;
}

std::optional<int32_t> ParseColor(const std::string& word) {
  // Exactly six hex digits and no "#". With that checked first, std::stoul can neither throw nor
  // stop early.
  if (word.size() != 6 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
  uint32_t rgb = std::stoul(word, nullptr, 16);
  // Swaps the outer bytes and leaves the middle one: "FF8000" becomes 0x0080FF.
  return static_cast<int32_t>((rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16);
}

}  // namespace

const char* ChatStateText(int32_t state) {
  switch (state) {
    case 0: return "ended";
    case 1: return "open";
    case 2: return "setting up";
  }
  return "in an unknown state";
}

std::optional<std::string> DescribeChatChange(const PropertyWrite& write, const std::optional<PropertyValue>& previous) {
  const PropertyAddress& at = write.Address;
  const PropertyValue& now = write.Value;
  // Boolean takes part in the comparison here because typing is carried in it; without it the
  // start and end of typing would look like no change.
  bool changed = !previous || previous->Integer != now.Integer || previous->Text != now.Text ||
                 previous->Boolean != now.Boolean;
  if (!changed) return std::nullopt;
  if (at.Target == PropertyTarget::Session && at.Key == StateKey) return std::string(ChatStateText(now.Integer));
  if (at.Target == PropertyTarget::Session && at.Key == CaptionKey) return "caption \"" + ToUtf8(now.Text) + "\"";
  if (at.Target == PropertyTarget::SessionMember && at.Key == TypingKey) {
    if (now.Boolean) return at.SignInName + " is typing";
    // A first value of false is silent, since nobody was seen typing before it.
    if (previous) return at.SignInName + " stopped typing";
  }
  return std::nullopt;
}

std::string DescribeMessage(const ReceivedMessage& message) {
  std::string text;
  for (char c : ToUtf8(message.Text)) {
    // Dropping "\r" and indenting after "\n" makes "\r\n" and "\n" look alike: a second line
    // starts four spaces in.
    if (c == '\r') continue;
    text += c;
    if (c == '\n') text += "    ";
  }
  std::string line = message.Sender + ": " + text;
  if (message.Font) line += "  [" + DescribeFont(*message.Font) + "]";
  return line;
}

std::string DescribeFont(const FontRecord& font) {
  std::string text = font.FontName ? "\"" + ToUtf8(*font.FontName) + "\"" : "no face";
  // -1 marks a size, colour or charset as unset, so it is left out; a colour of 0 is set and shows
  // as "#000000".
  if (font.FontSize != -1) text += " " + std::to_string(font.FontSize) + "pt";
  if (font.Color != -1) text += " " + ColorText(font.Color);
  if (font.BackColor != -1) text += " on " + ColorText(font.BackColor);
  std::string style;
  for (const StyleLetter& s : StyleLetters)
    if (font.Style & s.Bit) style += s.Letter;
  if (!style.empty()) text += " " + style;
  if (font.Charset != -1) text += " charset " + std::to_string(font.Charset);
  return text;
}

std::optional<FontRecord> ParseFont(const CommandLine& line, size_t first, std::string& error) {
  // Starting from the default font supplies what the words cannot set, such as Charset and
  // BackColor. Size, colour, style and face are all overwritten below.
  FontRecord font = DefaultChatFont();
  const std::string size = line.Word(first), color = line.Word(first + 1), style = line.Word(first + 2);
  if (size == "-") {
    font.FontSize = -1;
  } else if (std::optional<int32_t> points = line.Integer(first); points && *points > 0) {
    font.FontSize = *points;
  } else {
    error = "not a size: \"" + size + "\" (a number of points, or -)";
    return std::nullopt;
  }
  if (color == "-") {
    font.Color = -1;
  } else if (std::optional<int32_t> bgr = ParseColor(color)) {
    font.Color = *bgr;
  } else {
    error = "not a colour: \"" + color + "\" (RRGGBB in hex, or -)";
    return std::nullopt;
  }
  // A missing style word is empty and passes as no style, whereas a missing size or colour is an
  // error.
  font.Style = 0;
  if (style != "-") {
    for (char c : style) {
      const StyleLetter* found = nullptr;
      for (const StyleLetter& s : StyleLetters)
        if (s.Letter == std::toupper(static_cast<unsigned char>(c))) found = &s;
      if (!found) {
        error = "not a style: \"" + style + "\" (letters of B I U S, or -)";
        return std::nullopt;
      }
      // Letters count in either case and may repeat: "bub" gives 2 | 8, which is 10.
      font.Style |= found->Bit;
    }
  }
  if (line.size() > first + 3)
    font.FontName = FromUtf8(line.Rest(first + 3));
  else
    font.FontName.reset();
  return font;
}

FontRecord DefaultChatFont() { return FontRecord{u"ＭＳ Ｐゴシック", 128, 9, 0, -1, 0}; }

std::optional<std::u16string> ReadMessageFile(const std::filesystem::path& file, std::string& error) {
  std::error_code failure;
  std::uintmax_t size = std::filesystem::file_size(file, failure);
  std::ifstream in(file, std::ios::binary);
  if (failure || !in) {
    error = "cannot read " + PathToUtf8(file);
    return std::nullopt;
  }
  if (size > MaxMessageFile) {
    error = PathToUtf8(file) + " holds " + std::to_string(size) + " bytes, more than a message file may (" +
            std::to_string(MaxMessageFile) + ")";
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (bytes.ends_with("\n")) bytes.pop_back();
  if (bytes.ends_with("\r")) bytes.pop_back();
  std::string text;
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r')) text += '\r';
    text += bytes[at];
  }
  std::u16string wide = platform::Utf8ToUtf16(text);
  if (wide.empty()) {
    error = PathToUtf8(file) + (text.empty() ? " holds no text" : " is not UTF-8 text");
    return std::nullopt;
  }
  return wide;
}

}  // namespace kivhost
