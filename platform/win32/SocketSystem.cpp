/*
 * Offers Winsock as small calls on SocketHandle values, with connects and waiting clients
 * announced through a SocketReadiness. StartConnect and StartListening create a watched,
 * non-blocking socket and return at once; SocketReady later gets 0 or an error code. The owner
 * then accepts, sends or receives without blocking, and finishes with CloseSocket, which also
 * removes the watch.
 */
#include <winsock2.h>

#include "platform/common/SocketSystem.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/win32/SocketWatch.h"
#include "platform/win32/Winsock.h"

namespace platform::net {
namespace {

SOCKET Socket(SocketHandle handle) { return static_cast<SOCKET>(handle); }

// send and recv take an int length, so a larger size is cut and the rest is left to a later call:
// 3,000,000,000 becomes 2,147,483,647.
int Chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

// The watch also asks for reading, writing and closing, but only the outcome of the connect is
// passed on. The context is a plain pointer, so the readiness object must live as long as the
// watch.
void ConnectNotified(void* context, int event, int error) {
  if (event != FD_CONNECT) return;
  static_cast<SocketReadiness*>(context)->SocketReady(error ? win32::SocketErrorCode(error, SocketPhaseConnect) : 0);
}

void AcceptNotified(void* context, int event, int error) {
  if (event != FD_ACCEPT) return;
  static_cast<SocketReadiness*>(context)->SocketReady(error ? win32::SocketErrorCode(error, SocketPhaseAccept) : 0);
}

// Closes socket, keeping its last error for the caller's report.
int CloseAfterFailure(SOCKET socket, SocketErrorPhase phase) {
  int error = WSAGetLastError();
  closesocket(socket);
  return win32::SocketErrorCode(error, phase);
}

}  // namespace

// A result of 0 means that the connect is under way, not that it succeeded; handle is written only
// in that case.
int StartConnect(const IPv4Address& address, std::uint16_t port, SocketReadiness& readiness,
                 SocketHandle& handle) {
  if (!win32::StartWinsock()) return WSASYSNOTREADY;
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) return win32::SocketErrorCode(WSAGetLastError(), SocketPhaseConnect);
  // WSAAsyncSelect makes the socket non-blocking before the connect starts.
  if (!win32::WatchSocket(socket, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE, &ConnectNotified, &readiness))
    return CloseAfterFailure(socket, SocketPhaseConnect);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  // Copied without swapping, as sin_addr is in network order: the bytes 127, 0, 0, 1 stand for
  // 127.0.0.1.
  std::memcpy(&peer.sin_addr, address.data(), 4);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    // Read before UnwatchSocket, whose own Winsock call could replace the last error.
    int error = WSAGetLastError();
    win32::UnwatchSocket(socket);
    closesocket(socket);
    return win32::SocketErrorCode(error, SocketPhaseConnect);
  }
  handle = static_cast<SocketHandle>(socket);
  return 0;
}

int StartListening(std::uint16_t port, SocketReadiness& readiness, SocketHandle& handle) {
  if (!win32::StartWinsock()) return WSASYSNOTREADY;
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) return win32::SocketErrorCode(WSAGetLastError(), SocketPhaseGeneral);
  // No SO_REUSEADDR: on Windows it would let this socket share a port another one listens on.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(socket, 4) != 0 ||
      !win32::WatchSocket(socket, FD_ACCEPT, &AcceptNotified, &readiness))
    return CloseAfterFailure(socket, SocketPhaseGeneral);
  handle = static_cast<SocketHandle>(socket);
  return 0;
}

// A result of 0 does not promise a client: when none is waiting, client holds INVALID_SOCKET, so
// the caller must check it too.
int AcceptClient(SocketHandle listener, SocketHandle& client) {
  SOCKET accepted = ::accept(Socket(listener), nullptr, nullptr);
  client = static_cast<SocketHandle>(accepted);
  if (accepted != INVALID_SOCKET) return 0;
  int error = WSAGetLastError();
  // A client that gave up before we took it is no error of ours.
  if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAECONNABORTED) return 0;
  return win32::SocketErrorCode(error, SocketPhaseAccept);
}

std::uint16_t LocalPort(SocketHandle handle) {
  sockaddr_in local{};
  int length = sizeof local;
  if (::getsockname(Socket(handle), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

// The watch goes first, while the handle still names this socket; once closed, the system may give
// the same value to a new one.
void CloseSocket(SocketHandle handle) {
  win32::UnwatchSocket(Socket(handle));
  closesocket(Socket(handle));
}

// Returns the bytes the system took, which may be fewer than size. On 0 the caller tells a full
// buffer from a failure by code, which is written only on failure and so must be cleared
// beforehand.
std::size_t SendSome(SocketHandle handle, const char* data, std::size_t size, int& code) {
  int sent = ::send(Socket(handle), data, Chunk(size), 0);
  if (sent > 0) return static_cast<std::size_t>(sent);
  int error = sent == 0 ? WSAECONNRESET : WSAGetLastError();
  if (error != WSAEWOULDBLOCK) code = win32::SocketErrorCode(error, SocketPhaseSend);
  return 0;
}

// Blocks the calling thread for up to timeoutMs. True also when the socket lands in the failed
// set, as after a refused connect, so the next send has to show which it was. False means a
// timeout or a failed select.
bool WaitWritable(SocketHandle handle, int timeoutMs) {
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(Socket(handle), &writable);
  FD_SET(Socket(handle), &failed);
  // Split into seconds and microseconds: 2500 ms gives 2 and 500000.
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return ::select(0, nullptr, &writable, &failed, &limit) > 0;
}

// Returns 0 alike for no data yet, the peer's end and an error.
std::size_t ReceiveSome(SocketHandle handle, char* buffer, std::size_t size) {
  int count = ::recv(Socket(handle), buffer, Chunk(size), 0);
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace platform::net
