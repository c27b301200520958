#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace platform {
namespace {

constexpr char16_t Replacement = 0xFFFD;

std::size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

char* WriteUtf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Calls take(c) for each code point of text in order, an unpaired surrogate standing as U+FFFD.
template <typename Take>
void ForEachCodePoint(std::u16string_view text, Take&& take) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = Replacement;
    }
    take(c);
  }
}

// One converter per direction, opened on first use (opening is the costly part) and shared under a
// lock. Not thread_local: a thread_local with a destructor would keep the module from unloading.
class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    // iconv_open reports failure as -1 cast to iconv_t, not as null, so that value must never
    // reach iconv_close.
    if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts in, replacing each unconvertible input unit (of unitSize bytes) with replacement.
  std::string Convert(const char* in, size_t inSize, size_t unitSize, std::string_view replacement) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    // Without a converter the result is empty, whatever the input was.
    if (handle_ == reinterpret_cast<iconv_t>(-1)) return out;
    // The handle is reused between calls, so it is put back into its initial state before new
    // input.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char buffer[4096];
    char* src = const_cast<char*>(in);
    size_t left = inSize;
    while (left > 0) {
      char* dst = buffer;
      size_t room = sizeof buffer;
      size_t result = iconv(handle_, &src, &left, &dst, &room);
      // What was converted before an error is kept first, so that the replacement lands in the
      // right place.
      out.append(buffer, static_cast<size_t>(dst - buffer));
      // E2BIG only means that the buffer is full; the next round goes on from src with an empty
      // one.
      if (result == static_cast<size_t>(-1) && errno != E2BIG) {
        // EILSEQ or EINVAL (truncated input): replace one unit and go on.
        out.append(replacement);
        // Skipping at least one byte guarantees that the loop ends; the cap keeps left from
        // wrapping below zero when less than a unit remains.
        size_t skip = left < unitSize ? left : unitSize;
        src += skip;
        left -= skip;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* dst = buffer;
    size_t room = sizeof buffer;
    // A call without input makes iconv write out whatever it still holds back.
    iconv(handle_, nullptr, nullptr, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return out;
  }

 private:
  std::mutex mutex_;
  iconv_t handle_;
};

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  // Never more units than bytes: written in place, then cut to length.
  std::u16string out(utf8.size(), u'\0');
  char16_t* written = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    unsigned char b = *p;
    char32_t c;
    int extra;
    char32_t minimum;
    if (b < 0x80) {
      *written++ = static_cast<char16_t>(b);
      ++p;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3, minimum = 0x10000;
    } else {
      return {};
    }
    if (end - p <= extra) return {};
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return {};
      c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    if (c >= 0x10000) {
      c -= 0x10000;
      *written++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *written++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *written++ = static_cast<char16_t>(c);
    }
    p += extra + 1;
  }
  out.resize(static_cast<size_t>(written - out.data()));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // The ASCII that leads, often the whole text, is narrowed as it is met; the rest is measured
  // first, then written in place.
  std::string out(text.size(), '\0');
  size_t lead = 0;
  for (; lead < text.size() && text[lead] < 0x80; ++lead) out[lead] = static_cast<char>(text[lead]);
  if (lead == text.size()) return out;
  const std::u16string_view rest = text.substr(lead);
  size_t bytes = lead;
  ForEachCodePoint(rest, [&bytes](char32_t c) { bytes += Utf8Length(c); });
  out.resize(bytes);
  char* written = out.data() + lead;
  ForEachCodePoint(rest, [&written](char32_t c) { written = WriteUtf8(written, c); });
  return out;
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  // Plain ASCII is the same in both: the common case needs no converter.
  bool ascii = true;
  for (unsigned char c : ansi) ascii = ascii && c < 0x80;
  if (ascii) return std::u16string(ansi.begin(), ansi.end());
  static Converter converter("UTF-16LE", "CP932");
  // The middle dot put in for bytes that CP932 cannot decode. Its bytes are appended as they lie
  // in memory, which matches the converter's UTF-16LE output on a little-endian host.
  static const char16_t nakaguro = 0x30FB;
  std::string bytes = converter.Convert(ansi.data(), ansi.size(), 1,
                                        std::string_view(reinterpret_cast<const char*>(&nakaguro), 2));
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  bool ascii = true;
  for (char16_t c : text) ascii = ascii && c < 0x80;
  if (ascii) return std::string(text.begin(), text.end());
  static Converter converter("CP932", "UTF-16LE");
  // The text is laid out low byte first, as the converter's UTF-16LE expects, whatever the host's
  // byte order.
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  // The unit of 2 bytes keeps the input aligned to whole UTF-16 units after a skip.
  return converter.Convert(bytes.data(), bytes.size(), 2, "?");
}

}  // namespace platform
