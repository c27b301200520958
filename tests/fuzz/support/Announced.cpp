/*
 * Searches the chat transcript backwards for the last line of each announced header and puts its
 * value in place of the placeholder in the input's text.
 */
#include "tests/fuzz/support/Announced.h"

#include <charconv>

namespace fuzz {
namespace {

// The value of the last "name: value" line in text, or fallback.
std::string LastValue(const std::string& text, const std::string& name, const std::string& fallback) {
  // The line break in front keeps a name from matching the tail of a longer one.
  std::size_t at = text.rfind("\r\n" + name + ": ");
  if (at == std::string::npos) return fallback;
  at += name.size() + 4;
  return text.substr(at, text.find("\r\n", at) - at);
}

void Replace(std::string& text, std::string_view placeholder, const std::string& value) {
  // The search resumes behind the inserted value, so a value that holds the placeholder itself
  // cannot make the loop endless.
  for (std::size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos; at += value.size())
    text.replace(at, placeholder.size(), value);
}

std::string PortText(const std::string& written) { return LastValue(written, "Port", "6891"); }

}  // namespace

std::string WithAnnounced(std::string_view text, const std::string& written) {
  std::string result(text);
  if (result.find('$') == std::string::npos) return result;
  Replace(result, "$C", LastValue(written, "Invitation-Cookie", ""));
  Replace(result, "$A", LastValue(written, "AuthCookie", ""));
  Replace(result, "$P", PortText(written));
  return result;
}

std::uint16_t AnnouncedPort(const std::string& written) {
  std::string text = PortText(written);
  std::uint16_t port = 0;
  // Text that does not start with a digit, or a number above 65535, leaves port at 0.
  std::from_chars(text.data(), text.data() + text.size(), port);
  return port;
}

}  // namespace fuzz
