// Response header blocks from the nexus and the login server.
#include <string>

#include "FuzzCheck.h"
#include "notification/PassportLogin.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view headers = AsText(data, size);
  std::string login = LoginUrlFromNexus(headers);
  // An empty result passes too, since the search then finds nothing; a comma would mean the next
  // field was taken in, CR or LF the next line.
  Require(login.find_first_of(",\r\n") == std::string::npos, "the login URL is one field of one line");
  // What Text holds depends on Step, so each check below tests Step first; other outcomes go
  // unchecked.
  TLoginAnswer answer = ReadLoginAnswer(headers);
  if (answer.Step == TLoginStep::Redirect) Require(answer.Text.find('\r') == std::string::npos, "a redirect is one line");
  if (answer.Step == TLoginStep::Success) Require(answer.Text.find('\'') == std::string::npos, "the ticket stops at its quote");
  std::string masked = MaskPassportHeaders(headers);
  // Tickets of three characters or fewer, and blocks containing Set-Cookie, are exempt from the
  // masking check.
  if (answer.Step == TLoginStep::Success && answer.Text.size() > 3 && headers.find("Set-Cookie") == std::string_view::npos)
    Require(masked.find("from-PP='" + answer.Text + "'") == std::string::npos, "the ticket is masked");
  return 0;
}
