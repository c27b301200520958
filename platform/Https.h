// One HTTPS request whose only product is the response's header block (the Passport exchange).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct HttpsResponse {
  // The raw response header block: the status line and every header, each ending in CR LF, and
  // the empty line after them; "" when the request failed.
  std::string Headers;
  // Why the request failed, in the system's words with its error number; "" when it did not.
  std::string Error;
};

// A synchronous GET of url (https) with headerLine ("Name: value", or "" for none) as the one
// extra request header. No redirect is followed, no cookie is kept or sent, no cache is used, the
// body is never read; the server's certificate is verified against the system's store (on POSIX
// builds the file named by MSNP8_CA_FILE instead, when that is set). Each step (connecting,
// sending, waiting for the answer) gives up after timeoutMs (at least 1); on POSIX builds the
// whole request also after twice that. The error never holds the header line.
// Main thread; blocks it until the answer or the time-out.
HttpsResponse HttpsGetHeaders(const std::string& url, const std::string& headerLine, std::int32_t timeoutMs);

}  // namespace platform
