#include "platform/win32/Winsock.h"

#include "platform/win32/HostLookup.h"

#include <mutex>

namespace platform::win32 {
namespace {

std::mutex startMutex;  // the resolver may start Windows Sockets from any thread
bool started = false;

// At unload: lookups still under way are given up before Windows Sockets goes.
struct CleanUpAtUnload {
  ~CleanUpAtUnload() {
    DropPendingLookups();
    if (started) WSACleanup();
    started = false;
  }
} cleanUpAtUnload;

}  // namespace

bool StartWinsock() {
  std::lock_guard lock(startMutex);
  if (started) return true;
  WSADATA data;
  started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  return started;
}

int SocketErrorCode(int systemError, SocketErrorPhase phase) {
  if (systemError == 0) return WSASYSCALLFAILURE;
  if (phase == SocketPhaseLookup) {
    switch (systemError) {
      case WSAHOST_NOT_FOUND:
      case WSATRY_AGAIN:
      case WSANO_RECOVERY:
      case WSANO_DATA:
        return SocketErrorLookupFailed;
      default:
        break;
    }
  }
  return systemError;
}

}  // namespace platform::win32
