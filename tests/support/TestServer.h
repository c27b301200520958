// The independent Python MSNP8 server as a child process for a test: started on free loopback
// ports, driven through its control port, stopped when the object goes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ControlledProcess.h"
#include "LoopbackConnection.h"

namespace testing_server {

struct Ports {
  int Dispatch = 0, Notification = 0, Switchboard = 0, Https = 0, Gateway = 0, Control = 0;
  std::string CaFile;
};

// One MSG as the switchboard relayed it: who sent it, to whom, its payload byte for byte.
struct RelayedMessage {
  std::string From;
  std::vector<std::string> To;
  std::string Payload;
};

// One connection that took part in a chat, and every line and MSG item the server sent it.
struct SwitchboardParticipant {
  int Connection = 0;
  std::string Account;
  bool Open = false;
  std::vector<std::string> Received;
};

// One switchboard session of the server, open or ended.
struct SwitchboardRecord {
  std::string Id;
  bool Open = false;
  std::vector<std::string> Members;  // present now
  std::vector<RelayedMessage> Relayed;
  std::vector<SwitchboardParticipant> Participants;

  // The participant entries of the account, in the order they joined.
  std::vector<const SwitchboardParticipant*> Of(const std::string& account) const;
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

  // Every switchboard session so far, in the order they were opened.
  std::vector<SwitchboardRecord> Switchboards() const;
  // One by its session id, "last", or an account (the latest it took part in).
  std::optional<SwitchboardRecord> Switchboard(const std::string& selector) const;
  // The server ends that chat: every participant's connection closes without a word.
  bool CloseSwitchboard(const std::string& selector) const;

 private:
  std::string folder_;
  std::unique_ptr<ControlledProcess> process_;
  Ports ports_;
};

// The two demo accounts of the server's example file, with groups and privacy for the tests.
std::string DemoAccounts();

}  // namespace testing_server
