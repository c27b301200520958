/*
 * Sends one HTTPS GET through libcurl and returns only the header block of the answer.
 * HttpsGetHeaders sets up a fresh handle per call, and libcurl calls back into CollectHeader and
 * StopAtBody, which share an Exchange on the caller's stack. The transfer is cut off on purpose
 * when the body begins, so a certain write error counts as success. The call blocks until the
 * answer, an error or the timeout.
 */
#include "platform/Https.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

struct Exchange {
  std::string Headers;
  bool BodyStarted = false;
};

// Called once per header line, the status line and the closing empty line included. A new status
// line (after an interim 1xx answer) starts the block again.
size_t CollectHeader(char* data, size_t size, size_t count, void* context) {
  // Returning anything but the full size would make libcurl abort the transfer. Line ends are
  // normalised, so each stored line ends in exactly one CRLF.
  auto& exchange = *static_cast<Exchange*>(context);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") exchange.Headers.clear();
  exchange.Headers.append(line);
  exchange.Headers.append("\r\n");
  return size * count;
}

// The body is not wanted: stop at its first byte.
size_t StopAtBody(char*, size_t, size_t, void* context) {
  // Taking 0 bytes makes libcurl stop with CURLE_WRITE_ERROR; the flag lets the caller tell this
  // stop from a real failure.
  static_cast<Exchange*>(context)->BodyStarted = true;
  return 0;
}

// libcurl's global set-up must be done before any handle is made, and call_once makes concurrent
// first requests wait for it.
void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpsResponse HttpsGetHeaders(const std::string& url, const std::string& headerLine, std::int32_t timeoutMs) {
  InitialiseOnce();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return {{}, "libcurl: no request could be made"};
  Exchange exchange;
  // Starts empty so that the error message can fall back to curl_easy_strerror when libcurl writes
  // no detail.
  char detail[CURL_ERROR_SIZE] = "";
  curl_slist* headers = curl_slist_append(nullptr, "Pragma: no-cache");
  if (!headerLine.empty()) headers = curl_slist_append(headers, headerLine.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "MSMSGS");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // A redirect is not followed; its own headers, Location included, go back to the caller.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  // Keeps libcurl from using signals for timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Zero would mean libcurl's default or no limit at all, so the least is 1 ms. The whole transfer
  // gets twice the connect time: 5000 allows 5 s to connect and 10 s in total.
  const long stepMs = timeoutMs < 1 ? 1L : static_cast<long>(timeoutMs);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, stepMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2 * stepMs);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // A non-empty variable names the CA file to check the server against; the peer and host checks
  // stay on.
  if (const char* caFile = std::getenv("MSNP8_CA_FILE"); caFile != nullptr && *caFile != '\0')
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, StopAtBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);

  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // libcurl does not copy the header list, so it may be freed only after the transfer.
  curl_slist_free_all(headers);

  // An answer without a body ends in CURLE_OK, one with a body in the write error that StopAtBody
  // causes.
  bool answered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && exchange.BodyStarted);
  if (!answered)
    return {{}, "libcurl error " + std::to_string(result) + ": " + (*detail ? detail : curl_easy_strerror(result))};
  if (status == 0) return {{}, "libcurl: the answer has no HTTP status"};
  return {exchange.Headers, {}};
}

}  // namespace platform
