// What each system supplies under the shared socket code: socket handles, their readiness on the
// loop, host lookups and the byte moving, with every failure already turned into the codes of
// Socket.h. Main thread only, except SendSome.
#pragma once

#include "platform/Resolver.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::net {

// A file descriptor or a SOCKET, both of which fit.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

// Told, on the main thread, that a connect has finished (code 0: it stands) or that clients wait
// on a listening socket (code non-zero: the system reported a failure of accepting).
class SocketReadiness {
 public:
  virtual void SocketReady(int code) = 0;

 protected:
  ~SocketReadiness() = default;
};

// Looks host up without holding up the loop and runs done on the main thread with the first IPv4
// address, or with the code of the failure. done must itself check that its object still wants
// the answer: a lookup cannot be called back once started.
using LookupDone = std::function<void(std::optional<IPv4Address> address, int code)>;
void StartHostLookup(const std::string& host, LookupDone done);

// Starts a non-blocking TCP connect; readiness hears when it is done. 0 with the new socket in
// handle, or the code of a failure that left nothing open.
int StartConnect(const IPv4Address& address, std::uint16_t port, SocketReadiness& readiness,
                 SocketHandle& handle);
// Listens on every local IPv4 interface; readiness hears of waiting clients. 0 with the socket
// in handle, or the code of a failure that left nothing open.
int StartListening(std::uint16_t port, SocketReadiness& readiness, SocketHandle& handle);
// Takes one waiting client: 0 with it in client, 0 with kNoSocket when none waits (or one gave up
// before it was taken), or the code of a failure.
int AcceptClient(SocketHandle listener, SocketHandle& client);
// The port a socket is bound to; 0 when the system does not tell.
std::uint16_t LocalPort(SocketHandle handle);
// Stops watching the socket and closes it.
void CloseSocket(SocketHandle handle);

// Any thread. Hands up to size bytes to the system: the count taken, or 0, with code 0 when the
// system would block and with the failure's code in code otherwise.
std::size_t SendSome(SocketHandle handle, const char* data, std::size_t size, int& code);
// Any thread. Waits at most timeoutMs until the system can take bytes on the socket; true when it
// can (or when the socket has failed, which the next send reports).
bool WaitWritable(SocketHandle handle, int timeoutMs);
// At most size bytes from the system; 0 when none are there, the stream ended or it failed (the
// readiness notifications report the last two).
std::size_t ReceiveSome(SocketHandle handle, char* buffer, std::size_t size);

// The first IPv4 address the system's resolver gives for host (a blocking call); none on failure.
std::optional<IPv4Address> SystemLookup(const std::string& host);

}  // namespace platform::net
