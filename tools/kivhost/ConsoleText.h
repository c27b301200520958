// How the console's text reaches the terminal. Inside, the console writes UTF-8; on the way out it
// becomes the terminal's encoding: the locale's character set on POSIX, the console's output code
// page on Windows.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace kivhost {

// A communication-log line (system code page, a protocol line with its CR LF) as console text:
// UTF-8 with LF line ends inside (a MSG item's payload) and none at its end.
std::string LogLineText(std::string_view line);

// A note of the plug-in's own (a log line with an empty direction mark, such as why Passport
// refused a sign-in) as a person reads it: its first line, percent-decoded, in UTF-8. Nothing for
// any other line.
std::optional<std::string> NoteText(std::string_view line);

// "UTF-8", or on POSIX an iconv name ("SHIFT_JIS", "EUC-JP"), on Windows "CP" and the code page
// number ("CP932"). The C locale counts as UTF-8, as most tools take it today.
std::string TerminalEncoding();

// UTF-8 in the given encoding; a character it cannot show becomes "?".
std::string Utf8ToEncoding(std::string_view text, const std::string& encoding);

// Converts what is written, line by line and at each flush, and passes it on to the target; a
// character cut by a flush waits for its remaining bytes.
class EncodingBuffer : public std::streambuf {
 public:
  EncodingBuffer(std::streambuf* target, std::string encoding);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void PassOn(size_t end);

  std::streambuf* Target_;
  std::string Encoding_;
  std::string Pending_;
};

// For the console's lifetime: the stream writes in the terminal's encoding (UTF-8 passes as it is).
class TerminalOutput {
 public:
  explicit TerminalOutput(std::ostream& stream);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

 private:
  std::ostream& Stream_;
  std::streambuf* Original_;
  std::unique_ptr<EncodingBuffer> Buffer_;
};

}  // namespace kivhost
