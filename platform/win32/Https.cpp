#include <windows.h>
#include <wininet.h>

#include "platform/Https.h"

#include <memory>
#include <vector>

namespace platform {
namespace {

// Reload, secure, no automatic redirect, no cookies, no UI, Pragma: no-cache (0x80A80300).
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                                INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE;
static_assert(kRequestFlags == 0x80A80300);

constexpr DWORD kFirstBufferSize = 4096;

struct InternetCloser {
  void operator()(HINTERNET handle) const { InternetCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

void SetTimeouts(HINTERNET handle, DWORD milliseconds) {
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT})
    InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
}

// Not every WinInet hands the session's time-outs down to the handles that InternetOpenUrlA makes
// (Wine's does not, and then waits for an answer for ever): each gets them as it is created. The
// context is the time-out.
void CALLBACK HandleCreated(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
  if (status != INTERNET_STATUS_HANDLE_CREATED || information == nullptr) return;
  auto created = reinterpret_cast<HINTERNET>(static_cast<INTERNET_ASYNC_RESULT*>(information)->dwResult);
  SetTimeouts(created, *reinterpret_cast<const DWORD*>(context));
}

// A WinInet failure: its number, and its text where the system has one.
std::string WinInetError(DWORD code) {
  std::string error = "WinInet error " + std::to_string(code);
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                      FORMAT_MESSAGE_IGNORE_INSERTS;
  char* text = nullptr;
  DWORD length =
      FormatMessageA(flags, GetModuleHandleA("wininet.dll"), code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  if (text) {
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
    if (length > 0) error += ": " + std::string(text, length);
    LocalFree(text);
  }
  return error;
}

// The raw header block; "" (with the error) when the query fails. The buffer starts zero-filled at
// 4096 bytes and grows to what the system asks for when that is too small.
HttpsResponse RawHeaders(HINTERNET request) {
  std::vector<char> buffer(kFirstBufferSize, '\0');
  DWORD error = 0;
  for (int tries = 0; tries < 4; ++tries) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr)) {
      buffer.back() = '\0';
      return {std::string(buffer.data()), {}};  // up to the first zero byte
    }
    error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER || size <= buffer.size()) break;
    buffer.assign(size + 1, '\0');
  }
  return {{}, WinInetError(error)};
}

}  // namespace

HttpsResponse HttpsGetHeaders(const std::string& url, const std::string& headerLine, std::int32_t timeoutMs) {
  const DWORD stepMs = timeoutMs < 1 ? 1 : static_cast<DWORD>(timeoutMs);  // outlives the handles
  Internet session(InternetOpenA("MSMSGS", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return {{}, WinInetError(GetLastError())};
  SetTimeouts(session.get(), stepMs);
  InternetSetStatusCallbackA(session.get(), HandleCreated);
  Internet request(InternetOpenUrlA(session.get(), url.c_str(), headerLine.empty() ? nullptr : headerLine.c_str(),
                                    headerLine.empty() ? 0 : static_cast<DWORD>(-1), kRequestFlags,
                                    reinterpret_cast<DWORD_PTR>(&stepMs)));
  if (!request) return {{}, WinInetError(GetLastError())};
  // A server that hangs up without an answer leaves a request without a status (and an empty
  // header block) rather than an error.
  DWORD status = 0, size = sizeof status;
  if (!HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
      status == 0)
    return {{}, "WinInet: the answer has no HTTP status"};
  return RawHeaders(request.get());
}

}  // namespace platform
