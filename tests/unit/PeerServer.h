// The independent Python test server (tests/peers/msnp8_server.py) as a child process for one
// test: a temporary accounts file, the ports it announces, its control port, and the settings
// that point a connection and the HTTPS client at it. Killed and cleaned up at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "TempFolder.h"

class TPeerServer {
 public:
  // accountsJson: the accounts file; flags: the server's switches. Fails the test when the
  // server does not come up within a few seconds.
  TPeerServer(const std::string& accountsJson, const std::vector<std::string>& flags = {});
  ~TPeerServer();
  TPeerServer(const TPeerServer&) = delete;
  TPeerServer& operator=(const TPeerServer&) = delete;

  bool Started() const { return Dispatch > 0; }
  // One control command; its answer line ("OK ..." or "ERR ...").
  std::string Control(const std::string& command);

  int Dispatch = 0, Ns = 0, Https = 0;
  std::string CaFile;

 private:
  TempFolder Folder_;
  pid_t Pid_ = -1;
  int Control_ = -1;
  std::string ControlBuffer_;
};

// Two accounts on each other's lists (alice in groups 0 and Friends), carol on alice's block list,
// and a third account for the second sign-in.
std::string ExampleAccounts();
