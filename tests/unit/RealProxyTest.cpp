// Tunnels through the proxies that Debian packages (dante for SOCKS4/5, tinyproxy for HTTP
// CONNECT), started on loopback by the test. Skipped where a proxy is not installed.
#include "support/ProxyClientSocket.h"

#include "LoopbackPeer.h"
#include "ProxyEventLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

using namespace testing_support;
using Strings = std::vector<std::string>;

namespace {

// Searches a fixed list of folders, the sbin ones included, which an ordinary user's PATH may
// lack. The first file this user may execute wins, and an empty result makes the calling test
// skip.
std::string FindProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/", "/sbin/", "/bin/"}) {
    std::string path = std::string(dir) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Probes by making a real connection and dropping it at once, so the proxy sees a client that says
// nothing.
bool Accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
  ::close(fd);
  return ok;
}

// A proxy process in its own process group, with its configuration in a private folder.
class ProxyProcess {
 public:
  // The argument list comes from a callback because the path of the configuration is known only
  // after the folder exists. The program's own path is then put in front as argv[0].
  ProxyProcess(const std::string& program, const std::string& config,
               std::function<std::vector<std::string>(const std::string& configPath)> arguments)
      : port_(UnusedPort()) {
    // A writable array, since mkdtemp replaces the six X's in place.
    char folder[] = "/tmp/msnp8-proxy-XXXXXX";
    folder_ = ::mkdtemp(folder) ? folder : "";
    std::string configPath = folder_ + "/proxy.conf";
    std::string text = config;
    // Replaces each marker, whose length is 6. The digits put in cannot form a new marker, so the
    // loop ends.
    for (std::size_t at; (at = text.find("@PORT@")) != std::string::npos;) text.replace(at, 6, std::to_string(port_));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the proxy is started to read it.
    std::ofstream(configPath) << text;
    std::vector<std::string> args = arguments(configPath);
    args.insert(args.begin(), program);
    std::string logPath = folder_ + "/proxy.log";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
      }
      // The pointers lead into the strings of args, which live on in the child until execv
      // replaces the process. If execv fails, _exit ends the child without running the test
      // program's exit handlers.
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // Parent and child both set the group, so it exists whichever of them runs first, and the
    // destructor can signal it by its negative number.
    if (pid_ > 0) ::setpgid(pid_, pid_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A proxy needs a moment before it listens, so the port is tried every 20 ms for up to 10
    // seconds. One that exits early is noticed only when that time is over.
    while (pid_ > 0 && !Accepts(port_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ready_ = pid_ > 0 && Accepts(port_);
  }

  ~ProxyProcess() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      int status;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      // With WNOHANG the result is 0 while the proxy still runs. Its pid, once reaped, or -1 ends
      // the loop. After 3 seconds the whole group is killed and the last waitpid collects the
      // process, so no zombie stays behind.
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ::kill(-pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  bool Ready() const { return ready_; }
  std::uint16_t Port() const { return port_; }
  std::string Log() const {
    std::ifstream in(folder_ + "/proxy.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::uint16_t port_;
  std::string folder_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// ProxyProcess fills in the port. Clients and targets are both limited to loopback, and what goes
// to stderr lands in proxy.log, which the assertions print on failure.
const char* kDanteConfig = R"(logoutput: stderr
internal: 127.0.0.1 port = @PORT@
external: 127.0.0.1
socksmethod: none
clientmethod: none
user.privileged: root
user.unprivileged: nobody
client pass {
  from: 127.0.0.0/8 to: 0.0.0.0/0
}
socks pass {
  from: 127.0.0.0/8 to: 127.0.0.0/8
  command: connect
  protocol: tcp
}
)";

const char* kTinyproxyConfig = R"(Port @PORT@
Listen 127.0.0.1
Timeout 60
Allow 127.0.0.1
MaxClients 20
)";

// Every byte value, twice, and a protocol line: what goes through must come back unchanged.
std::string Payload() {
  // 18 bytes of text and 2 x 256 values make 530 bytes, with zeros, line ends and bytes above 127
  // among them.
  std::string bytes = "VER 1 MSNP8 CVR0\r\n";
  for (int round = 0; round < 2; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// Callers give either a host name or an address and leave the other empty, so both ways of naming
// the target are tried. A failed ASSERT leaves only this function, and the caller goes on with its
// next tunnel.
void TunnelEcho(ProxyProcess& proxy, std::uint8_t proxyType, const std::string& host, const std::string& address) {
  SCOPED_TRACE("proxy type " + std::to_string(proxyType) + " host '" + host + "' address '" + address + "'");
  ASSERT_TRUE(proxy.Ready()) << proxy.Log();
  const std::string payload = Payload();
  ScriptedPeer echo;
  echo.Run([&](PeerStream& peer) {
    peer.Write("hello from target\r\n");
    std::string got = peer.Read(payload.size());
    peer.Write(got);
    peer.SeesEnd();
  });
  TProxyClientSocket socket;
  ProxyEventLog log(socket);
  socket.ProxyType = proxyType;
  socket.ProxyHost = "127.0.0.1";
  socket.ProxyPort = proxy.Port();
  socket.Host = host;
  socket.Address = address;
  socket.Port = echo.Port();
  // The log's handler is kept and called first, because it is what appends to log.data. The log
  // must therefore be constructed before this line.
  auto onRead = socket.OnRead;
  bool sent = false;
  socket.OnRead = [&](platform::SocketConnection& connection) {
    onRead(connection);
    // The greeting may come in pieces, so the payload goes out only when all of it is there, and
    // sent keeps it from going twice.
    if (!sent && log.data == "hello from target\r\n") sent = connection.SendText(payload);
  };
  socket.Open();
  const std::string expected = "hello from target\r\n" + payload;
  // An error or disconnect ends the wait too, so a refused tunnel fails at once and not at the
  // timeout.
  ASSERT_TRUE(RunLoopUntil([&] { return log.data.size() >= expected.size() || log.Ended(); })) << proxy.Log();
  EXPECT_EQ(log.data, expected);
  // The target's script ends by waiting for the end of the stream, so the socket has to close
  // before Join.
  socket.Close();
  echo.Join();
  EXPECT_EQ(log.events, (Strings{"connecting", "connect", "read", "disconnect"})) << proxy.Log();
}

}  // namespace

// One dante process serves all four tunnels in turn, which also shows that it still accepts
// clients after a tunnel has ended.
TEST(RealProxy, DanteCarriesSocks4AndSocks5Tunnels) {
  std::string danted = FindProgram("danted");
  if (danted.empty()) GTEST_SKIP() << "danted (Debian package dante-server) is not installed";
  ProxyProcess proxy(danted, kDanteConfig, [](const std::string& config) { return std::vector<std::string>{"-f", config}; });
  TunnelEcho(proxy, TProxyClientSocket::ProxySocks4, "", "127.0.0.1");
  TunnelEcho(proxy, TProxyClientSocket::ProxySocks4, "localhost", "");
  TunnelEcho(proxy, TProxyClientSocket::ProxySocks5, "", "127.0.0.1");
  TunnelEcho(proxy, TProxyClientSocket::ProxySocks5, "localhost", "");
}

// The -d option keeps tinyproxy in the foreground, so pid_ stays the process that serves the port.
TEST(RealProxy, TinyproxyCarriesHttpConnectTunnel) {
  std::string tinyproxy = FindProgram("tinyproxy");
  if (tinyproxy.empty()) GTEST_SKIP() << "tinyproxy (Debian package tinyproxy) is not installed";
  ProxyProcess proxy(tinyproxy, kTinyproxyConfig,
                     [](const std::string& config) { return std::vector<std::string>{"-d", "-c", config}; });
  TunnelEcho(proxy, TProxyClientSocket::ProxyHttp, "", "127.0.0.1");
  TunnelEcho(proxy, TProxyClientSocket::ProxyHttp, "localhost", "");
}
