#include "switchboard/PayloadPieces.h"

namespace {

constexpr std::size_t LongestCharacter = 4;  // bytes of one UTF-8 character

bool ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest prefix of text of at most room bytes that ends at a character boundary (all of
// room for bytes that are no UTF-8).
std::size_t CharacterCut(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text.size();
  std::size_t cut = room;
  while (cut > 0 && ContinuationByte(text[cut])) --cut;
  return cut > 0 ? cut : room;
}

// Prefers to end a piece after a line break or a space in the last quarter of its room.
std::size_t NicerCut(std::string_view text, std::size_t cut, std::size_t room) {
  std::size_t from = cut > room / 4 ? cut - room / 4 : 0;
  std::size_t breakAt = text.substr(0, cut).find_last_of("\n ");
  return breakAt != std::string_view::npos && breakAt >= from ? breakAt + 1 : cut;
}

}  // namespace

std::vector<std::string> SplitPayload(std::string_view payload, std::size_t limit) {
  if (payload.size() <= limit) return {std::string(payload)};
  std::size_t headerEnd = payload.find("\r\n\r\n");
  std::size_t headerSize = headerEnd == std::string_view::npos ? payload.size() : headerEnd + 4;
  if (headerSize + LongestCharacter > limit)
    return {std::string(payload.substr(0, CharacterCut(payload, limit)))};

  std::string_view header = payload.substr(0, headerSize);
  std::string_view body = payload.substr(headerSize);
  const std::size_t room = limit - headerSize;
  std::vector<std::string> pieces;
  while (!body.empty()) {
    std::size_t cut = CharacterCut(body, room);
    if (cut < body.size()) cut = NicerCut(body, cut, room);
    std::string piece(header);
    piece += body.substr(0, cut);
    pieces.push_back(std::move(piece));
    body.remove_prefix(cut);
  }
  return pieces;
}
