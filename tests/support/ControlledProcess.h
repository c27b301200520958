// One of the Python test peers of tests/peers as a child process of a test: started, its first
// stdout line kept (its ports, as JSON), stopped when the object goes and, should the test die,
// when its stdin pipe closes. A Windows program cannot start these Linux programs: there the
// launcher that scripts/test.sh runs on Linux (MSNP8_TEST_LAUNCHER names its port) starts one per
// connection and stops it when the connection closes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Json.h"
#include "LoopbackConnection.h"

namespace testing_server {

class ControlledProcess {
 public:
#ifdef _WIN32
  // request: the launcher's one JSON line.
  explicit ControlledProcess(const std::string& request);
#else
  // script: a file of tests/peers, run by python3 with args.
  ControlledProcess(const std::string& script, const std::vector<std::string>& args);
#endif
  ~ControlledProcess();
  ControlledProcess(const ControlledProcess&) = delete;
  ControlledProcess& operator=(const ControlledProcess&) = delete;

  // The first line the child printed, parsed; a null value when it did not start.
  const Json& Ready() const { return ready_; }

 private:
#ifdef _WIN32
  std::unique_ptr<LoopbackConnection> launcher_;
#else
  int pid_ = -1;
  int stdinFd_ = -1;
#endif
  Json ready_;
};

// One command on a control port (one connection per command); returns the answer line ("OK ..."
// or "ERR ..."), or "" when the port did not answer within seconds.
std::string ControlCommand(int port, const std::string& command, int seconds = 10);

// The JSON result of an "OK <json>" answer; nullopt for ERR or no answer.
std::optional<Json> ControlResult(const std::string& answer);

// Text as a JSON string literal.
std::string JsonQuoted(const std::string& text);

// Percent-encodes bytes for a control word.
std::string ControlWord(const std::string& bytes);

}  // namespace testing_server
