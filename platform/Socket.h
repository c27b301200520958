// Asynchronous TCP sockets driven by the main thread's message loop (the shape of WSAAsyncSelect
// sockets): every notification arrives on the main thread, every call is made on it, except the
// sending calls of SocketConnection, which any thread may make.
//
// Errors are Windows Sockets codes on every build (SocketErrorCode), reported with the phase of
// the operation that failed (SocketErrorPhase). An error handler receives the code by reference
// and may set it to 0 to say that it has dealt with the error; nothing else follows from a code
// left non-zero, except that Open answers false for the errors raised inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum SocketErrorPhase : int {
  SocketPhaseGeneral = 0,
  SocketPhaseSend = 1,
  SocketPhaseReceive = 2,
  SocketPhaseConnect = 3,
  SocketPhaseDisconnect = 4,
  SocketPhaseAccept = 5,
  SocketPhaseLookup = 6,
};

// The codes that callers act on or tests look for; others pass through as the system gave them.
enum SocketErrorCode : int {
  SocketErrorAborted = 10053,      // WSAECONNABORTED
  SocketErrorReset = 10054,        // WSAECONNRESET
  SocketErrorTimedOut = 10060,     // WSAETIMEDOUT
  SocketErrorRefused = 10061,      // WSAECONNREFUSED
  SocketErrorNetUnreachable = 10051,
  SocketErrorHostUnreachable = 10065,
  SocketErrorAddressInUse = 10048,
  SocketErrorLookupFailed = 11001,  // WSAHOST_NOT_FOUND
  SocketErrorNoAddress = 1110,      // neither a host name nor an address was given
};

// One TCP stream: the data side of a client socket or of a server socket's accepted client.
// It exists for the whole life of its socket; between connections it sends and receives nothing.
class SocketConnection {
 public:
  class Impl;
  explicit SocketConnection(std::shared_ptr<Impl> impl);
  ~SocketConnection();
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  // Any thread. Takes all the bytes: what the system cannot take now is queued and sent, in
  // order, as the peer reads. False (nothing taken) when no connection stands; a failure while
  // sending is reported as an error with phase Send on the main thread.
  bool SendText(std::string_view text);
  bool SendBuffer(const void* data, std::size_t size);
  // Any thread. Bytes taken by the sends above and not yet handed to the system.
  std::size_t PendingBytes() const;
  // Any thread, for a sender that must not run ahead of its peer: while bytes are queued, waits
  // at most timeoutMs for the system to take more and hands it what it takes. True when nothing
  // is queued any more; false when bytes still wait or no connection stands.
  bool WaitUntilSent(int timeoutMs);

  // Main thread. Every byte available now ("" when none).
  std::string ReceiveText();
  // Main thread. At most size bytes into buffer; the count, or 0 when nothing is available.
  int ReceiveBuffer(void* buffer, int size);
  // Main thread. Puts bytes back in front of what the next receive returns (a reader that took
  // more than its share). Raises no readable notification of its own.
  void Unread(std::string_view bytes);

  bool Connected() const;

  Impl& impl() { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

using SocketEvent = std::function<void(SocketConnection& connection)>;
using SocketErrorEvent =
    std::function<void(SocketConnection& connection, SocketErrorPhase phase, int& code)>;

// A client socket. Settings are read by Open; Host wins over Address when both are set.
class ClientSocket {
 public:
  ClientSocket();
  // Closes a standing connection, or abandons a lookup or connect under way, without any event.
  ~ClientSocket();
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  std::string Address;  // dotted IPv4 text
  std::string Host;     // host name (or dotted text); looked up without holding up the loop
  std::uint16_t Port = 0;

  SocketEvent OnConnecting;  // the lookup is done and the TCP connect starts
  SocketEvent OnConnect;     // the connection stands
  SocketEvent OnDisconnect;  // a connection that stood has ended (by Close, the peer or an error)
  SocketEvent OnRead;        // bytes can be received; raised again only after a receive call (after
                             // a ReceiveBuffer that filled its buffer perhaps at once, without the
                             // loop turning, and the next receive may then find nothing)
  SocketErrorEvent OnError;  // a failed lookup or connect ends the attempt; a failed send or
                             // receive is followed by the end of the connection (OnDisconnect)

  // Starts the lookup and connect; true when they are under way. False when the attempt ended
  // inside Open (no host or address: OnError with Lookup and NoAddress; a connect the system
  // refused at once) or when the socket is not idle.
  bool Open();
  // Ends a standing connection, raising OnDisconnect before it returns; abandons a lookup or
  // connect under way silently; does nothing when idle. Queued bytes that the system will not
  // take at once are dropped.
  void Close();
  // True from Open until the attempt fails or the connection ends.
  bool Active() const;

  SocketConnection& Socket();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// A listening socket on all local IPv4 interfaces. The first client it accepts is its data
// connection; later clients wait, as many as MaxWaitingClients, or are closed at once.
class ServerSocket {
 public:
  ServerSocket();
  // Stops listening and closes the accepted connection without any event.
  ~ServerSocket();
  ServerSocket(const ServerSocket&) = delete;
  ServerSocket& operator=(const ServerSocket&) = delete;

  std::uint16_t Port = 0;  // 0 lets the system choose; ListeningPort tells which
  // How many clients that connect while the data connection stands are kept waiting for
  // TakeNextClient; those beyond are closed at once.
  std::size_t MaxWaitingClients = 0;

  std::function<void()> OnListen;  // listening has started (raised inside Open)
  SocketEvent OnAccept;            // the data connection stands
  SocketEvent OnClientDisconnect;  // the data connection has ended
  SocketEvent OnClientRead;        // as ClientSocket::OnRead
  SocketErrorEvent OnClientError;  // as ClientSocket::OnError; the listening itself failing is
                                   // reported here with phase General before Open returns false

  // Starts listening; false (after OnClientError) when the port cannot be listened on.
  bool Open();
  // Closes the data connection (OnClientDisconnect before it returns, if it stood) and stops
  // listening; the clients that wait are closed.
  void Close();
  // Ends the data connection, if one stands, without OnClientDisconnect, and lets the next client
  // be the data connection: the first that waits (OnAccept from the loop, soon after) or the next
  // to connect.
  void TakeNextClient();
  bool Listening() const;
  std::uint16_t ListeningPort() const;

  SocketConnection& Socket();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
