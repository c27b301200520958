#include "TestServer.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace testing_server {
namespace {

int JsonInt(const std::string& json, const std::string& key) {
  std::smatch match;
  if (std::regex_search(json, match, std::regex("\"" + key + "\":\\s*(\\d+)"))) return std::stoi(match[1]);
  return 0;
}

std::string JsonString(const std::string& json, const std::string& key) {
  std::smatch match;
  if (std::regex_search(json, match, std::regex("\"" + key + "\":\\s*\"([^\"]*)\""))) return match[1];
  return {};
}

// Reads one JSON string starting at the quote at pos; pos ends after the closing quote.
std::string ReadJsonString(const std::string& json, size_t& pos) {
  std::string out;
  for (++pos; pos < json.size() && json[pos] != '"'; ++pos) {
    char c = json[pos];
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = json[++pos];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned code = std::stoul(json.substr(pos + 1, 4), nullptr, 16);
        pos += 4;
        // Surrogate escapes stand for raw bytes 0x80..0xFF; other code points as UTF-8.
        if (code >= 0xDC80 && code <= 0xDCFF) {
          out += static_cast<char>(code - 0xDC00);
        } else if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        break;
      }
      default: out += e;
    }
  }
  ++pos;
  return out;
}

}  // namespace

#ifdef _WIN32

namespace {

bool WinsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

SOCKET ConnectLoopback(int port) {
  if (!WinsockStarted()) return INVALID_SOCKET;
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(port);
  if (socket != INVALID_SOCKET && connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(socket);
    return INVALID_SOCKET;
  }
  return socket;
}

// Sends text, then reads up to the first new line (seconds at most); "" on failure.
std::string Exchange(SOCKET socket, const std::string& text, int seconds) {
  if (send(socket, text.data(), static_cast<int>(text.size()), 0) != static_cast<int>(text.size())) return {};
  std::string answer;
  char buffer[4096];
  while (answer.find('\n') == std::string::npos) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval limit{seconds, 0};
    if (select(0, &readable, nullptr, nullptr, &limit) <= 0) break;
    int n = recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  return answer;
}

std::string JsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// A Windows program cannot start the server (a Linux program) itself: the launcher that the test
// script runs on Linux, named by MSNP8_TEST_LAUNCHER (its port), starts a fresh one for each
// connection and stops it when the connection closes.
TestServer::TestServer(const std::string& accountsJson, const std::vector<std::string>& switches) {
  const char* launcher = std::getenv("MSNP8_TEST_LAUNCHER");
  if (!launcher || !*launcher) return;
  SOCKET socket = ConnectLoopback(std::atoi(launcher));
  if (socket == INVALID_SOCKET) return;
  launcher_ = static_cast<std::uintptr_t>(socket);
  // One line: the new lines between the file's JSON values are only blanks.
  std::string accounts = accountsJson;
  std::replace_if(accounts.begin(), accounts.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  std::string request = "{\"accounts\": " + accounts + ", \"switches\": [";
  for (size_t i = 0; i < switches.size(); ++i) request += (i ? ", " : "") + JsonQuoted(switches[i]);
  std::string line = Exchange(socket, request + "]}\n", 30);
  ports_.Dispatch = JsonInt(line, "dispatch");
  ports_.Notification = JsonInt(line, "ns");
  ports_.Switchboard = JsonInt(line, "sb");
  ports_.Https = JsonInt(line, "https");
  ports_.Control = JsonInt(line, "control");
  ports_.CaFile = JsonString(line, "ca");
}

TestServer::~TestServer() {
  if (launcher_) closesocket(static_cast<SOCKET>(launcher_));
}

int UnusedLoopbackPort() {
  if (!WinsockStarted()) return 0;
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(0);
  int size = sizeof address;
  int port = 0;
  if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  closesocket(socket);
  return port;
}

std::string TestServer::Control(const std::string& command) const {
  SOCKET socket = ConnectLoopback(ports_.Control);
  if (socket == INVALID_SOCKET) return {};
  std::string answer = Exchange(socket, command + "\n", 10);
  closesocket(socket);
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

#else

TestServer::TestServer(const std::string& accountsJson, const std::vector<std::string>& switches) {
  std::string pattern = (std::filesystem::temp_directory_path() / "msnp8-server-XXXXXX").string();
  folder_ = mkdtemp(pattern.data());
  std::string accounts = folder_ + "/accounts.json";
  std::ofstream(accounts) << accountsJson;

  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return;
  std::vector<std::string> args = {"python3", MSNP8_SOURCE_DIR "/tests/peers/msnp8_server.py", "--accounts", accounts,
                                   "--port", "0", "--cert-dir", folder_ + "/certs", "--quiet",
                                   "--stop-on-stdin-eof", "--log", folder_ + "/server.log"};
  args.insert(args.end(), switches.begin(), switches.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("python3", argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  stdinFd_ = in[1];

  // The first stdout line tells the ports; the first start makes certificates, which takes a while.
  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  ports_.Dispatch = JsonInt(line, "dispatch");
  ports_.Notification = JsonInt(line, "ns");
  ports_.Switchboard = JsonInt(line, "sb");
  ports_.Https = JsonInt(line, "https");
  ports_.Control = JsonInt(line, "control");
  ports_.CaFile = JsonString(line, "ca");
}

TestServer::~TestServer() {
  if (pid_ > 0) {
    close(stdinFd_);
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

int UnusedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

std::string TestServer::Control(const std::string& command) const {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(ports_.Control));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string line = command + "\n";
    if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      char buffer[4096];
      while (answer.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  close(fd);
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

#endif

std::vector<std::string> TestServer::Received(const std::string& account) const {
  std::string json = Control("LINES " + account);
  std::vector<std::string> lines;
  for (size_t at = json.find("\"received\":"); at != std::string::npos; at = json.find("\"received\":", at)) {
    size_t pos = json.find('[', at) + 1;
    while (pos < json.size() && json[pos] != ']') {
      if (json[pos] == '"')
        lines.push_back(ReadJsonString(json, pos));
      else
        ++pos;
    }
    at = pos;
  }
  return lines;
}

std::string DemoAccounts() {
  return R"({"accounts": [
    {"email": "alice@example.com", "password": "secret", "name": "Alice Example", "list_version": 12,
     "blp": "AL", "gtc": "A",
     "groups": [{"id": 0, "name": "Other Contacts"}, {"id": 1, "name": "Friends"}, {"id": 3, "name": "Work"},
                {"id": 5, "name": "Family"}],
     "contacts": [
       {"email": "bob@example.com", "name": "Bob", "lists": ["FL", "AL"], "groups": [1]},
       {"email": "carol@example.com", "name": "Carol 100%", "lists": ["BL"]},
       {"email": "dave@example.com", "name": "Dave", "lists": ["AL"]}
     ],
     "mail": {"initial": true, "inbox_unread": 3, "folders_unread": 2}},
    {"email": "bob@example.com", "password": "hunter2", "name": "Bob", "list_version": 5,
     "groups": [{"id": 0, "name": "Other Contacts"}],
     "contacts": [{"email": "alice@example.com", "name": "Alice Example", "lists": ["FL", "AL"], "groups": [0]}],
     "mail": {"initial": false}}
  ]})";
}

std::string ControlWord(const std::string& bytes) {
  std::string out;
  char hex[4];
  for (unsigned char c : bytes) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace testing_server
