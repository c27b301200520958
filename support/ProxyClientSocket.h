// Every outgoing TCP connection: directly, or through an HTTP (CONNECT), SOCKS4 or SOCKS5 proxy.
// The owner hears of the connection only once the tunnel stands and never sees a byte of the
// handshake; from then on it reads and writes through Socket(). Main thread only (Socket()'s
// sending calls excepted, see platform/Socket.h).
#pragma once

#include "platform/Socket.h"
#include "support/SimpleTimer.h"

#include <cstdint>
#include <string>

// The proxy a connection goes through, as the settings name it (TProxyClientSocket's values).
struct TProxySettings {
  std::uint8_t Type = 0;
  std::string Host;
  std::uint16_t Port = 0;
  std::int32_t HandshakeTimeoutMs = 30000;
};

class TProxyClientSocket {
 public:
  // ProxyType values.
  enum : std::uint8_t { ProxyNone = 0, ProxyHttp = 1, ProxySocks4 = 2, ProxySocks5 = 3 };
  // OnError code (phase Connect) for a ProxyType this socket does not know: nothing is dialled.
  static constexpr int ErrorUnknownProxyType = 10043;  // WSAEPROTONOSUPPORT

  TProxyClientSocket();
  // An open connection ends without any event.
  ~TProxyClientSocket();
  TProxyClientSocket(const TProxyClientSocket&) = delete;
  TProxyClientSocket& operator=(const TProxyClientSocket&) = delete;

  std::string Address;  // target as dotted IPv4 text
  std::string Host;     // target host name; wins over Address when both are set
  std::uint16_t Port = 0;
  std::uint8_t ProxyType = ProxyNone;
  std::string ProxyHost;
  std::uint16_t ProxyPort = 0;
  // A proxy handshake not done this long after the TCP connect fails with OnError phase Connect
  // and 10060, as a connect that timed out.
  std::int32_t HandshakeTimeoutMs = 30000;
  // Takes the four proxy values above from proxy.
  void SetProxy(const TProxySettings& proxy);

  platform::SocketEvent OnConnecting;  // the hop dialled (the proxy, if any) is resolved; TCP connect starts
  platform::SocketEvent OnConnect;     // the target is reached (through the proxy: handshake done)
  platform::SocketEvent OnDisconnect;  // only after OnConnect
  platform::SocketEvent OnRead;        // only after OnConnect
  platform::SocketErrorEvent OnError;  // socket errors with their own phase; handshake failures
                                       // with phase Connect and the proxy's failure code

  // Dials the target or the proxy. Errors found at once (no host or address: Lookup/1110; an
  // unknown ProxyType) are raised before it returns.
  void Open();
  // Ends the connection (OnDisconnect before it returns, if Connected) or abandons the attempt.
  void Close();
  // From OnConnect until the end of the connection.
  bool Connected() const { return connected_; }

  platform::SocketConnection& Socket() { return socket_.Socket(); }

 private:
  enum class Step { None, HttpReply, Socks4Reply, Socks5Method, Socks5Login, Socks5Connect };

  void SocketConnected();
  void SocketRead();
  void SocketDisconnected();
  void SocketError(platform::SocketErrorPhase phase, int& code);

  void StartHandshake();
  void EndHandshake();
  void AwaitReply(Step step, std::string_view request);
  void ReadReply();
  void SendSocks5Connect();
  void HandshakeSucceeded(std::string rest);
  void HandshakeFailed(int code);
  void RaiseError(platform::SocketErrorPhase phase, int& code);
  int CutShortCode() const;

  platform::ClientSocket socket_;
  TSimpleTimer handshakeTimer_;
  bool connected_ = false;
  Step step_ = Step::None;
  std::string reply_;           // reply bytes received so far in this step
  std::size_t replySearched_ = 0;
};
