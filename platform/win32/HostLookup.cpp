#include "platform/win32/HostLookup.h"

#include <winsock2.h>

#include <cstdlib>
#include <cstring>

#include "platform/MainThread.h"
#include "platform/common/SocketSystem.h"
#include "platform/win32/MessageWindow.h"
#include "platform/win32/Winsock.h"

namespace platform::win32 {
namespace {

// The system writes the answer into the buffer until the message comes, so each lookup's buffer
// lives until then. It is taken from malloc: one that must be left to the system at unload (a
// lookup that could not be cancelled) is no leak of the module's own objects.
struct Lookup {
  HANDLE Task;
  net::LookupDone Done;
  char* Buffer;
  Lookup* Next;
};
Lookup* lookups = nullptr;

Lookup* Take(HANDLE task) {
  for (Lookup** link = &lookups; *link; link = &(*link)->Next) {
    if ((*link)->Task == task) {
      Lookup* found = *link;
      *link = found->Next;
      return found;
    }
  }
  return nullptr;
}

std::optional<IPv4Address> FirstAddress(const hostent* host) {
  if (host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list[0]) return std::nullopt;
  IPv4Address address;
  std::memcpy(address.data(), host->h_addr_list[0], 4);
  if (address == IPv4Address{255, 255, 255, 255}) return std::nullopt;
  return address;
}

void LookupAnswered(WPARAM wParam, LPARAM lParam) {
  Lookup* lookup = Take(reinterpret_cast<HANDLE>(wParam));
  if (!lookup) return;
  int error = WSAGETASYNCERROR(lParam);
  std::optional<IPv4Address> address;
  if (error == 0) address = FirstAddress(reinterpret_cast<const hostent*>(lookup->Buffer));
  net::LookupDone done = std::move(lookup->Done);
  std::free(lookup->Buffer);
  delete lookup;
  done(address, address ? 0 : SocketErrorCode(error ? error : WSAHOST_NOT_FOUND, SocketPhaseLookup));
}

const bool registered = (SetMessageHandler(LookupMessage, &LookupAnswered), true);

}  // namespace
}  // namespace platform::win32

namespace platform {

void net::StartHostLookup(const std::string& host, LookupDone done) {
  HWND window = win32::MessageWindow();
  int error = WSAENOBUFS;
  if (window && win32::StartWinsock()) {
    if (char* buffer = static_cast<char*>(std::malloc(MAXGETHOSTSTRUCT))) {
      HANDLE task = WSAAsyncGetHostByName(window, win32::LookupMessage, host.c_str(), buffer, MAXGETHOSTSTRUCT);
      if (task) {
        win32::lookups = new win32::Lookup{task, std::move(done), buffer, win32::lookups};
        return;
      }
      error = WSAGetLastError();
      std::free(buffer);
    }
  }
  // Not started: the failure is still told from the loop, as an answer would be.
  PostToMainThread([done = std::move(done), error] {
    done(std::nullopt, win32::SocketErrorCode(error, SocketPhaseLookup));
  });
}

void win32::DropPendingLookups() {
  while (Lookup* lookup = lookups) {
    lookups = lookup->Next;
    if (WSACancelAsyncRequest(lookup->Task) == 0) std::free(lookup->Buffer);
    delete lookup;
  }
}

}  // namespace platform
