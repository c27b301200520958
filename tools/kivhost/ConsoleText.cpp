/*
 * Carries text between the system code page, UTF-8 and the terminal's encoding. Log lines enter
 * through LogLineText and NoteText and leave as UTF-8. On the way out, TerminalOutput puts an
 * EncodingBuffer under a stream; it holds bytes back until a line end or a flush, then sends them
 * through Utf8ToEncoding to the stream's original buffer. Utf8ToEncoding depends on the form of
 * name that TerminalEncoding gives on the same platform. For a UTF-8 terminal no buffer is
 * installed and the stream stays as it was.
 */
#include "ConsoleText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/CodePage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#endif

namespace kivhost {
namespace {

// The length of the UTF-8 sequence that this byte begins (1 for a byte that begins none).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  // Bytes from 0xF8 up also arrive here and count as 1, as do the continuation bytes that fall
  // through to the end.
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Where the text ends without a last character whose bytes have not all come yet.
size_t CompleteEnd(std::string_view text) {
  // An unfinished sequence has at most three bytes, so looking back three is enough. With "ab" E3
  // 81, the second byte from the end begins a sequence of 3, which is more than 2, so the text
  // ends after "ab". Three continuation bytes in a row are passed on whole.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) != 0x80) return SequenceLength(byte) > back ? text.size() - back : text.size();
  }
  return text.size();
}

bool IsUtf8(std::string encoding) {
  std::transform(encoding.begin(), encoding.end(), encoding.begin(), [](unsigned char c) { return std::toupper(c); });
  return encoding == "UTF-8" || encoding == "UTF8" || encoding == "CP65001";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string LogLineText(std::string_view line) {
  if (line.ends_with("\r\n")) line.remove_suffix(2);
  std::string text = platform::Utf16ToUtf8(platform::AnsiToUtf16(line));
  // Only the CR goes; the search resumes at the LF that moved into its place.
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
  return text;
}

std::optional<std::string> NoteText(std::string_view line) {
  if (!line.starts_with('\t')) return std::nullopt;
  line.remove_prefix(1);
  // The line is cut before decoding, so an encoded line break does not end the note.
  line = line.substr(0, line.find_first_of("\r\n"));
  std::string decoded;
  for (size_t at = 0; at < line.size(); ++at) {
    // A "%" without two hex digits behind it stays as it is: "%41" becomes "A" (4 * 16 + 1 = 65),
    // while "100%" is unchanged.
    int high = line[at] == '%' && at + 2 < line.size() ? HexValue(line[at + 1]) : -1;
    int low = high >= 0 ? HexValue(line[at + 2]) : -1;
    if (low < 0) {
      decoded += line[at];
      continue;
    }
    decoded += static_cast<char>(high * 16 + low);
    at += 2;
  }
  // The decoded bytes are in the system code page, and one character may span several escapes, so
  // conversion has to wait until all are decoded.
  return LogLineText(decoded);
}

#ifdef _WIN32

std::string TerminalEncoding() {
  UINT codePage = GetConsoleOutputCP();  // 0 when the process has no console: then the system's
  if (!codePage) codePage = GetACP();
  return codePage == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(codePage);
}

std::string Utf8ToEncoding(std::string_view text, const std::string& encoding) {
  if (IsUtf8(encoding) || text.empty()) return std::string(text);
  // Skips the "CP" that TerminalEncoding puts before the number.
  UINT codePage = static_cast<UINT>(std::strtoul(encoding.c_str() + 2, nullptr, 10));
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  // No best fit: a character the code page lacks shows as "?", not as a look-alike.
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  int size = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (!size) {  // code pages that take no flags
    flags = 0;
    size = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
  }
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

#else

std::string TerminalEncoding() {
  // Copied, because the next setlocale call may overwrite the string it returned.
  std::string previous = std::setlocale(LC_CTYPE, nullptr);
  // nl_langinfo answers for the current locale, so the user's is set for a moment and the previous
  // one put back.
  std::string codeset = std::setlocale(LC_CTYPE, "") ? nl_langinfo(CODESET) : "";
  std::setlocale(LC_CTYPE, previous.c_str());
  return codeset.empty() || codeset == "ANSI_X3.4-1968" ? "UTF-8" : codeset;
}

std::string Utf8ToEncoding(std::string_view text, const std::string& encoding) {
  if (IsUtf8(encoding) || text.empty()) return std::string(text);
  iconv_t converter = iconv_open(encoding.c_str(), "UTF-8");
  // An encoding that iconv does not know lets the text through unconverted.
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  char buffer[1024];
  char* in = const_cast<char*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    char* end = buffer;
    size_t room = sizeof buffer;
    size_t result = iconv(converter, &in, &left, &end, &room);
    out.append(buffer, static_cast<size_t>(end - buffer));
    // E2BIG only means that the buffer is full; the loop goes on where the input stopped.
    if (result == static_cast<size_t>(-1) && errno != E2BIG) {  // a character it cannot show
      out += '?';
      // Skips the whole character, so three bytes make one "?"; the minimum keeps a cut last
      // character within the text.
      size_t skip = std::min(left, SequenceLength(static_cast<unsigned char>(*in)));
      in += skip;
      left -= skip;
    }
  }
  char* end = buffer;
  size_t room = sizeof buffer;
  iconv(converter, nullptr, nullptr, &end, &room);  // a stateful encoding back to its initial state
  out.append(buffer, static_cast<size_t>(end - buffer));
  iconv_close(converter);
  return out;
}

#endif

EncodingBuffer::EncodingBuffer(std::streambuf* target, std::string encoding)
    : Target_(target), Encoding_(std::move(encoding)) {}

EncodingBuffer::int_type EncodingBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  xsputn(&byte, 1);
  return c;
}

std::streamsize EncodingBuffer::xsputn(const char* text, std::streamsize count) {
  Pending_.append(text, static_cast<size_t>(count));
  // A line feed byte is never part of a longer UTF-8 sequence, so this cut cannot split a
  // character.
  if (size_t end = Pending_.rfind('\n'); end != std::string::npos) PassOn(end + 1);
  return count;
}

int EncodingBuffer::sync() {
  PassOn(CompleteEnd(Pending_));
  return Target_->pubsync();
}

void EncodingBuffer::PassOn(size_t end) {
  std::string out = Utf8ToEncoding(std::string_view(Pending_).substr(0, end), Encoding_);
  Target_->sputn(out.data(), static_cast<std::streamsize>(out.size()));
  Pending_.erase(0, end);
}

TerminalOutput::TerminalOutput(std::ostream& stream) : Stream_(stream), Original_(stream.rdbuf()) {
  std::string encoding = TerminalEncoding();
  if (IsUtf8(encoding)) return;
  Buffer_ = std::make_unique<EncodingBuffer>(Original_, encoding);
  Stream_.rdbuf(Buffer_.get());
}

TerminalOutput::~TerminalOutput() {
  if (!Buffer_) return;
  // The flush must come first: it sends the pending text through Buffer_ while the stream still
  // points there.
  Stream_.flush();
  Stream_.rdbuf(Original_);
}

}  // namespace kivhost
