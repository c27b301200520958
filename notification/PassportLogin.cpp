/*
 * Carries a login from the account's name and password to a ticket or a failure text by building
 * one request header and searching the answers' header blocks as plain text. RunPassportExchange
 * drives it: LoginUrlFromNexus fills an empty loginUrl, PassportAuthorization builds the header
 * once, and ReadLoginAnswer sorts each answer into redirect, success or failure. The helpers
 * report trouble through empty strings or a Failure step, which RunPassportExchange turns into its
 * result. UrlForLog and MaskPassportHeaders prepare text for the log.
 */
#include "notification/PassportLogin.h"

#include <algorithm>

#include "framing/LogMask.h"
#include "platform/Https.h"
#include "support/MsnUtils.h"

namespace {

bool HasControlByte(std::string_view text) {
  // Read as unsigned, bytes from 0x80 up are not negative and so do not count as control bytes;
  // UTF-8 text passes.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// The text after marker up to the first of the stop bytes (or the end); npos when marker is absent.
std::string_view After(std::string_view text, std::string_view marker, std::string_view stops,
                       bool& found) {
  std::size_t at = text.find(marker);
  found = at != std::string_view::npos;
  if (!found) return {};
  std::string_view rest = text.substr(at + marker.size());
  // Without a stop byte find_first_of gives npos, and substr then keeps the whole rest. An empty
  // result with found true means that nothing stood after the marker.
  return rest.substr(0, rest.find_first_of(stops));
}

// The URL as the log may show it: without user name and password, query or fragment, any of
// which may carry a credential.
std::string UrlForLog(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::size_t authority = url.find("://");
  authority = authority == std::string_view::npos ? 0 : authority + 3;
  std::size_t at = url.substr(0, std::min(url.find('/', authority), url.size())).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

// A request that failed on the way: the step, where it went, and what the system said.
TPassportResult TransportFailure(std::string_view step, std::string_view url, const std::string& error) {
  return {false, "Passport " + std::string(step) + " request failed: " + UrlForLog(url) + ": " + error};
}

}  // namespace

std::string PassportAuthorization(std::string_view signInName, std::string_view password,
                                  std::string_view challenge, std::string_view siteHost) {
  if (HasControlByte(signInName) || HasControlByte(password) || HasControlByte(challenge) ||
      HasControlByte(siteHost))
    return {};
  std::string site = "http://";
  site += siteHost;
  std::string line = "Authorization: Passport1.4 OrgVerb=GET,OrgURL=";
  for (char c : site) {
    if (c == ':') line += "%3A";
    else if (c == '/') line += "%2F";
    else if (c == '.') line += "%2E";
    else line += c;
  }
  line += ",sign-in=";
  std::size_t at = signInName.find('@');
  if (at == std::string_view::npos) {
    line += signInName;
  } else {
    line += signInName.substr(0, at);
    line += "%40";
    line += signInName.substr(at + 1);
  }
  line += ",pwd=";
  line += password;
  line += ',';
  line += challenge;
  return line;
}

std::string LoginUrlFromNexus(std::string_view headers) {
  bool found = false;
  // The value ends at the next field; a line end stops it too when DALogin is the last field.
  std::string_view value = After(headers, "DALogin=", ",\r\n", found);
  if (!found) return {};
  if (value.find("://") != std::string_view::npos) return std::string(value);
  return "https://" + std::string(value);
}

TLoginAnswer ReadLoginAnswer(std::string_view headers) {
  bool found = false;
  // A redirect is looked for first and wins over any status in the same block. Only the line end
  // stops it, since a URL may hold commas.
  std::string_view location = After(headers, "Location:", "\r", found);
  if (found) return {TLoginStep::Redirect, std::string(TrimSpacesAndTabs(location))};
  if (headers.find("da-status=success") != std::string_view::npos) {
    std::size_t at = headers.find("from-PP=");
    // "from-PP=" is 8 characters long, so the ticket starts at at + 9. The size check keeps that
    // start within the block, where substr would otherwise throw.
    if (at != std::string_view::npos && at + 8 < headers.size()) {
      std::string_view rest = headers.substr(at + 9);  // past the opening quote
      std::size_t close = rest.find('\'');
      if (close != std::string_view::npos) return {TLoginStep::Success, std::string(rest.substr(0, close))};
    }
    return {TLoginStep::Failure, std::string(headers)};
  }
  std::size_t text = headers.find("cbtxt=");
  if (text != std::string_view::npos) return {TLoginStep::Failure, std::string(headers.substr(text + 6))};
  return {TLoginStep::Failure, std::string(headers)};
}

std::string MaskPassportHeaders(std::string_view headers) {
  std::string masked = MaskHeaderValue(MaskHeaderValue(headers, "Set-Cookie"), "Authentication-Info");
  // Each search resumes behind the marker just handled, so the loop always moves on. The quotes
  // are hidden with the ticket: "from-PP='t',x" keeps only "from-PP=" and ",x" around the mask.
  for (std::size_t at = masked.find("from-PP="); at != std::string::npos; at = masked.find("from-PP=", at + 8)) {
    std::size_t end = masked.find_first_of(",\r\n", at);
    masked.replace(at + 8, (end == std::string::npos ? masked.size() : end) - (at + 8), MaskedText);
  }
  return masked;
}

TPassportResult RunPassportExchange(std::string& loginUrl, std::string_view nexusHost,
                                    std::string_view signInName, std::string_view password,
                                    std::string_view challenge, std::int32_t timeoutMs) {
  if (loginUrl.empty()) {
    std::string nexus = "https://" + std::string(nexusHost) + "/rdr/pprdr.asp";
    platform::HttpsResponse response = platform::HttpsGetHeaders(nexus, {}, timeoutMs);
    if (!response.Error.empty()) return TransportFailure("nexus", nexus, response.Error);
    // When the nexus names no server this stays empty, so the next call asks the nexus again.
    loginUrl = LoginUrlFromNexus(response.Headers);
  }
  std::string authorization = PassportAuthorization(signInName, password, challenge);
  if (authorization.empty())
    return {false, "Passport request not sent: a control byte in the sign-in name, password or challenge"};
  // A nexus that named no login server leaves nothing to ask: a failure without a text.
  if (loginUrl.empty()) return {false, {}};
  // Redirects are followed on a copy, so loginUrl keeps the server that the nexus named.
  std::string url = loginUrl;
  for (int redirects = 0;; ++redirects) {
    platform::HttpsResponse response = platform::HttpsGetHeaders(url, authorization, timeoutMs);
    if (!response.Error.empty()) return TransportFailure("login", url, response.Error);
    TLoginAnswer answer = ReadLoginAnswer(response.Headers);
    if (answer.Step != TLoginStep::Redirect) return {answer.Step == TLoginStep::Success, answer.Text};
    // The test comes after the request: with a limit of 5, up to six requests go out, and a
    // redirect in the sixth answer fails with its header block as the text.
    if (redirects == MaxLoginRedirects) return {false, response.Headers};
    url = answer.Text;
  }
}
