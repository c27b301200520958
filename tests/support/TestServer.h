// The independent Python MSNP8 server as a child process for a test: started on free loopback
// ports, driven through its control port, stopped when the object goes (and, should the test die,
// when its stdin pipe closes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_server {

struct Ports {
  int Dispatch = 0, Notification = 0, Switchboard = 0, Https = 0, Control = 0;
  std::string CaFile;
};

class TestServer {
 public:
  // accountsJson: the accounts file's content; switches: extra command-line flags.
  explicit TestServer(const std::string& accountsJson, const std::vector<std::string>& switches = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool Started() const { return ports_.Dispatch != 0; }
  const Ports& ports() const { return ports_; }

  // One control command; returns the answer line ("OK ..." or "ERR ..."). Words are
  // percent-decoded by the server, so spaces inside a word go as %20.
  std::string Control(const std::string& command) const;
  // The lines each connection of the account received, in order.
  std::vector<std::string> Received(const std::string& account) const;

 private:
  std::uintptr_t launcher_ = 0;  // Windows: the connection to the launcher that keeps the server
  int pid_ = -1;
  int stdinFd_ = -1;
  std::string folder_;
  Ports ports_;
};

// The two demo accounts of the server's example file, with groups and privacy for the tests.
std::string DemoAccounts();

// A loopback port that nobody listened on a moment ago: bound, read back, freed.
int UnusedLoopbackPort();

// Percent-encodes bytes for a control word.
std::string ControlWord(const std::string& bytes);

}  // namespace testing_server
