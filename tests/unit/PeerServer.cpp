/*
 * Runs the Python server as a child process and talks to it over two channels. The constructor
 * writes the accounts file, spawns the child with its output on a pipe, reads one JSON line of
 * ports from it and then connects to the control port. Control sends a line and waits for a line
 * back. The destructor asks for a shutdown, waits a while and kills the child if it is still
 * there.
 */
#include "PeerServer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

// POSIX leaves this declaration to the program; it passes the test's own environment on to the
// child.
extern char** environ;

namespace {

// Built from this source file's path, so it does not depend on the working directory as long as
// __FILE__ is absolute.
const std::string ServerScript =
    (std::filesystem::path(__FILE__).parent_path() / ".." / "peers" / "msnp8_server.py").lexically_normal().string();

// The certificates are made once per test run, in a folder of their own.
const std::string& CertFolder() {
  // Function statics are built at the first call and destroyed at exit, so later servers in the
  // same run get the same folder.
  static TempFolder folder;
  static const std::string path = folder.Path("certs");
  return path;
}

// The 4 covers two quotes, the colon and the space: for "dispatch" the number starts 8 + 4 = 12
// characters in. The text must have exactly one space after the colon. A missing key gives 0.
int NumberAfter(const std::string& json, const std::string& key) {
  std::size_t at = json.find("\"" + key + "\": ");
  return at == std::string::npos ? 0 : std::atoi(json.c_str() + at + key.size() + 4);
}

std::string TextAfter(const std::string& json, const std::string& key) {
  std::size_t at = json.find("\"" + key + "\": \"");
  if (at == std::string::npos) return {};
  at += key.size() + 5;
  return json.substr(at, json.find('"', at) - at);
}

// A line from fd within the time limit ("" on time-out or end).
std::string ReadLine(int fd, std::string& buffer, int timeoutMs) {
  // The deadline is set once, so data arriving in small pieces does not extend the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (buffer.find('\n') == std::string::npos) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) return {};
    char chunk[4096];
    ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count <= 0) return {};
    buffer.append(chunk, std::size_t(count));
  }
  std::size_t end = buffer.find('\n');
  std::string line = buffer.substr(0, end);
  // Bytes behind the line break stay in the buffer for the next call, which is why the caller owns
  // it.
  buffer.erase(0, end + 1);
  return line;
}

}  // namespace

TPeerServer::TPeerServer(const std::string& accountsJson, const std::vector<std::string>& flags) {
  Folder_.Write("accounts.json", accountsJson);
  std::vector<std::string> args = {"python3", ServerScript, "--accounts", Folder_.Path("accounts.json"),
                                   "--port", "0", "--quiet", "--cert-dir", CertFolder()};
  args.insert(args.end(), flags.begin(), flags.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must be complete before this loop and live until
  // the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe, where the port line is read; its error output is
  // dropped.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  if (posix_spawnp(&Pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) Pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string buffer;
  // The parent's write end is closed by now, so a child that dies early ends the read at once
  // instead of using up the 30 seconds.
  std::string ports = Pid_ > 0 ? ReadLine(out[0], buffer, 30000) : std::string();
  ::close(out[0]);
  // Returning here leaves Dispatch at 0, so Started() is false.
  if (ports.empty()) {
    ADD_FAILURE() << "the test server did not start";
    return;
  }
  Dispatch = NumberAfter(ports, "dispatch");
  Ns = NumberAfter(ports, "ns");
  Https = NumberAfter(ports, "https");
  CaFile = TextAfter(ports, "ca");
  Control_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(std::uint16_t(NumberAfter(ports, "control")));
  if (::connect(Control_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "no control port";
}

TPeerServer::~TPeerServer() {
  if (Control_ >= 0) {
    Control("SHUTDOWN");
    ::close(Control_);
  }
  if (Pid_ <= 0) return;
  // 100 rounds of 20 ms give the child about two seconds to exit. The waitpid call also reaps it,
  // so no zombie is left.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(Pid_, nullptr, WNOHANG) == Pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(Pid_, SIGKILL);
  ::waitpid(Pid_, nullptr, 0);
}

std::string TPeerServer::Control(const std::string& command) {
  std::string line = command + "\n";
  // MSG_NOSIGNAL turns a write to a dead server into an error return; without it SIGPIPE would end
  // the whole test program.
  if (::send(Control_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return {};
  return ReadLine(Control_, ControlBuffer_, 10000);
}

std::string ExampleAccounts() {
  return R"({"accounts": [
    {"email": "alice@example.com", "password": "secret", "name": "Alice Example", "list_version": 12,
     "blp": "AL", "gtc": "A",
     "groups": [{"id": 0, "name": "Other Contacts"}, {"id": 1, "name": "Friends"}],
     "contacts": [
       {"email": "bob@example.com", "name": "Bob", "lists": ["FL", "AL"], "groups": [1]},
       {"email": "carol@example.com", "name": "Carol 100%", "lists": ["BL"]}],
     "mail": {"initial": true, "inbox_unread": 3, "folders_unread": 2},
     "profile": {"MSPAuth": "2AAAAAAAsecretMSPAuth", "sid": "507", "kv": "2"}},
    {"email": "bob@example.com", "password": "hunter2", "name": "Bob", "list_version": 5,
     "groups": [{"id": 0, "name": "Other Contacts"}],
     "contacts": [{"email": "alice@example.com", "name": "Alice Example", "lists": ["FL", "AL"], "groups": [0]}],
     "mail": {"initial": false}}
  ]})";
}
