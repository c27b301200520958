/*
 * Starts a test peer and sends it commands. The constructor waits for the peer's first line and
 * parses it into ready_, which stays null when no valid JSON comes. The peer then runs until the
 * destructor signals it or, on Windows, closes the launcher's connection. ControlCommand sends one
 * line on a fresh connection, and ControlResult unpacks the answer.
 */
#include "ControlledProcess.h"

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace testing_server {
namespace {

// The first start of a server makes its certificates, which takes a while.
constexpr int kStartSeconds = 30;

}  // namespace

#ifdef _WIN32

ControlledProcess::ControlledProcess(const std::string& request) {
  const char* launcher = std::getenv("MSNP8_TEST_LAUNCHER");
  if (!launcher || !*launcher) return;
  launcher_ = std::make_unique<LoopbackConnection>(std::atoi(launcher));
  if (auto ready = Json::Parse(launcher_->Exchange(request + "\n", kStartSeconds))) ready_ = *ready;
}

ControlledProcess::~ControlledProcess() = default;

#else

ControlledProcess::ControlledProcess(const std::string& script, const std::vector<std::string>& args) {
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<std::string> argv_text = {"python3", MSNP8_SOURCE_DIR "/tests/peers/" + script};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // If the child kept its copy of the write end, its stdin would never reach end of file when
    // the test dies.
    close(in[1]);
    close(out[0]);
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("python3", argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  close(in[0]);
  // With this copy open, read would not report the end of output when the child dies early, and
  // the loop would run its full 30 seconds.
  close(out[1]);
  stdinFd_ = in[1];

  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (auto ready = Json::Parse(line.substr(0, line.find('\n')))) ready_ = *ready;
}

ControlledProcess::~ControlledProcess() {
  // After a failed start pid_ is -1, which kill takes to mean every process it may signal.
  if (pid_ > 0) {
    close(stdinFd_);
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

#endif

std::string ControlCommand(int port, const std::string& command, int seconds) {
  LoopbackConnection connection(port);
  return connection.Exchange(command + "\n", seconds);
}

std::optional<Json> ControlResult(const std::string& answer) {
  if (answer.compare(0, 3, "OK ") != 0) return std::nullopt;
  return Json::Parse(answer.substr(3));
}

std::string JsonQuoted(const std::string& text) {
  std::string out = "\"";
  char escape[8];
  // Unsigned, because a signed char from 0x80 up would be negative and pass the test for control
  // characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string ControlWord(const std::string& bytes) {
  std::string out;
  // "%", two digits and the terminator fill the four bytes; "a b%" becomes "a%20b%25".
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
