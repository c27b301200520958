// Cutting a received byte stream into command lines and payload items (MSG and the like), and
// reading their tokens. Shared by the notification and switchboard connections; no state of
// either lives here.
//
// The cutter works over the caller's buffer: it answers "an item of N bytes" or "need more" and
// keeps its progress in a cursor that the caller holds between reads, so no byte is scanned twice
// however the stream is chunked. The caller drops consumed bytes from the front of its buffer once
// per read (TFrameCursor::Rebase).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A command followed by a payload whose byte length is the token at LengthIndex.
struct TPayloadCommand {
  std::string_view Name;
  int LengthIndex;
};

// The payload commands of the shared framing: "MSG <who> <name> <length>".
inline constexpr TPayloadCommand MsgPayloadCommands[] = {{"MSG", 3}};

struct TFrameCursor {
  std::size_t Start = 0;       // offset of the next item in the buffer
  std::size_t SearchFrom = 0;  // where the search for the item's CR LF resumes
  // Size of a payload item that is still incomplete, else 0. In 64 bits whatever the build: a
  // length the server announces may exceed any buffer, and is compared with the caller's bound.
  std::uint64_t NeedTotal = 0;

  // The caller has erased the first `dropped` bytes (at most Start) of its buffer.
  void Rebase(std::size_t dropped) {
    Start -= dropped;
    SearchFrom -= dropped;
  }
  void Reset() { *this = TFrameCursor(); }
};

struct TFramedItem {
  std::string_view Item;  // a line without its CR LF, or a whole payload item
  std::string_view Raw;   // the bytes the item took from the stream, CR LF included
  bool HasPayload = false;
  bool Ascii = false;  // the item is a line known to be plain ASCII (never said of a payload item)
};

enum class TFrameResult { Item, NeedMore };

// Cuts the next item of buffer at cursor.Start. Only CR LF ends a line. A line whose first token is
// a payload command and whose length token is a decimal number above 0 takes that many bytes after
// its CR LF with it; any other line is an item by itself. On NeedMore nothing is consumed; a
// payload item then waiting has its whole size in cursor.NeedTotal (a length beyond 64 bits reads
// as the largest value).
TFrameResult NextItem(std::string_view buffer, TFrameCursor& cursor,
                      std::span<const TPayloadCommand> payloadCommands, TFramedItem& item);

// Cuts all of data into items (lines is cleared first) with the MSG payload command; rest gets the
// bytes that do not yet form an item.
void SplitLines(std::string_view data, std::vector<std::string>& lines, std::string& rest);

// The tokens of a command line, as views into the text they were cut from. Splitting a line into
// tokens that held another keeps the room it had, so that thousands of lines in a row are split
// without making any ready.
class TTokens {
 public:
  TTokens() = default;
  TTokens(std::initializer_list<std::string_view> tokens) : Room_(tokens), Count_(tokens.size()) {}

  std::size_t size() const { return Count_; }
  bool empty() const { return Count_ == 0; }
  std::string_view operator[](std::size_t index) const { return Room_[index]; }
  const std::string_view* begin() const { return Room_.data(); }
  const std::string_view* end() const { return Room_.data() + Count_; }

  // For the cutters: where to write tokens from the first on, with room for at least count of
  // them (what was written before stays); then how many there are.
  std::string_view* Room(std::size_t count) {
    if (Room_.size() < count) Room_.resize(2 * count);
    return Room_.data();
  }
  std::size_t RoomSize() const { return Room_.size(); }
  void SetCount(std::size_t count) { Count_ = count; }

 private:
  std::vector<std::string_view> Room_;  // the tokens, then room left from earlier lines
  std::size_t Count_ = 0;
};

// NextItem, and on Item the tokens of the item's first line as SplitCommand cuts them.
TFrameResult NextItem(std::string_view buffer, TFrameCursor& cursor,
                      std::span<const TPayloadCommand> payloadCommands, TFramedItem& item, TTokens& tokens);

// The tokens of the item's first line (all of it when it has no CR LF), split on single spaces.
// They are valid while item is.
void SplitCommand(TTokens& tokens, std::string_view item);
// SplitCommand of a line already cut from its CR LF. Answers whether the line is plain ASCII,
// which it learns on the way.
bool SplitLine(TTokens& tokens, std::string_view line);
// TokenAt(tokens, index) of SplitLine(tokens, line), without cutting the tokens before and after
// it: for a line that is only looked at.
std::string_view LineTokenAt(std::string_view line, int index);

// A command name of three bytes as one number, for a switch over commands (every command of the
// protocol has three letters); 0 for a name of any other length.
constexpr std::uint32_t CommandCode(std::string_view name) {
  if (name.size() != 3) return 0;
  return std::uint32_t{static_cast<unsigned char>(name[0])} << 16 |
         std::uint32_t{static_cast<unsigned char>(name[1])} << 8 | static_cast<unsigned char>(name[2]);
}

// The token at index, or "" when there is none.
inline std::string_view TokenAt(const TTokens& tokens, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= tokens.size()) return {};
  return tokens[static_cast<std::size_t>(index)];
}

// Appends UTF-8 text to out in the system code page; text that is not valid UTF-8 as it is.
void LocalText(std::string& out, std::string_view text);
// UTF-8 text in the system code page; "" when it is not valid UTF-8.
std::string LocalTextOrEmpty(std::string_view text);
// The log line of text sent: "C", a tab and LocalTextOrEmpty(text).
std::string SentLogLine(std::string_view text);

// True when text can stand as one token of a command line: not empty, and no space, CR, LF or
// other control byte in it.
bool IsCommandToken(std::string_view text);
