// Many accounts in one plug-in at once, against the test server: every account signed in with a
// large contact list, presence changing on all of them, many chats open together and messages
// going both ways in each. What the host is told is checked as it comes: every message at
// "System/Session/ReceiveMessage" must arrive once, whole, from its sender and in the order sent,
// and every contact must end each presence round with the status it was last given. The load run
// (LoadRun.cpp) drives this at full size and measures; an integration test drives it small.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "KivHost.h"
#include "TestServer.h"

namespace load {

struct LoadShape {
  int Accounts = 50;
  // Per account: every other account, then contacts without an account of their own, whose
  // presence the server is made to announce.
  int Contacts = 500;
  int Chats = 100;         // open at once, each between two of the accounts
  int Messages = 10000;    // per wave, over all chats, half each way
  int PresenceRounds = 3;  // per wave, before the chats (one more runs while they are written in)
  int Waves = 2;           // presence rounds, then the chats opened, written in and closed

  // Why the shape cannot be run (e.g. more chats than distinct pairs of accounts); "" when it can.
  std::string Problem() const;
};

// The test server's accounts file for the shape.
std::string LoadAccounts(const LoadShape& shape);

// What went wrong, counted; all zero when everything arrived.
struct LoadFindings {
  std::int64_t MessagesSent = 0;
  std::int64_t MessagesReceived = 0;
  std::int64_t Lost = 0;        // sent and never received
  std::int64_t OutOfOrder = 0;  // received after a later one of the same sender in the same chat
  std::int64_t Duplicated = 0;
  std::int64_t Garbled = 0;     // a text, sender or session that no message sent has
  std::int64_t PresenceChanges = 0;     // statuses given (own changes, as shown to everybody, and announced ones)
  std::int64_t PresenceMismatches = 0;  // contacts not showing their last status or name after a round
  std::int64_t ErrorNotices = 0;      // notices of kind 1 (errors, disconnections)
  std::int64_t HostErrors = 0;        // faults the host found in what the plug-in passed
  std::vector<std::string> Failures;  // the first of each kind, and steps that did not complete

  bool Clean() const;
};

class LoadScenario {
 public:
  // host: the plug-in loaded, its settings pointing at server, which serves LoadAccounts(shape).
  // progress: one line per step.
  LoadScenario(const LoadShape& shape, kivhost::KivHost& host, const testing_server::TestServer& server,
               std::ostream& progress);
  LoadScenario(const LoadScenario&) = delete;
  LoadScenario& operator=(const LoadScenario&) = delete;
  ~LoadScenario();

  // Every step in order: sign-in, the waves, sign-out. Stops at a step that does not complete.
  const LoadFindings& Run();
  const LoadFindings& Findings() const { return Findings_; }

  // Called at the end of each step with its name, and at every turn of the loop while waiting.
  std::function<void(const std::string& step)> OnStepDone;
  std::function<void()> OnTurn;

 private:
  struct Chat {
    int Caller = 0, Callee = 0;                 // account indexes
    std::uintptr_t Session[2] = {0, 0};         // host sessions: the caller's, the callee's
    int Sent[2] = {0, 0};                       // by the caller, by the callee
    int NextExpected[2] = {0, 0};               // by the sequence of each sender
    std::vector<bool> Arrived[2];
  };

  bool SignIn();
  // Every account changes its status and display name, and the server announces a new status for
  // every contact without an account; Check waits until the host shows all of it.
  bool ChangePresence(int round);
  bool CheckPresence(int round);
  bool PresenceRound(int round);
  bool OpenChats();
  bool WriteMessages(int round);
  bool CloseChats();
  bool SignOut();

  void MessageArrived(const kivhost::ReceivedMessage& message);
  void Fail(const std::string& text);
  void Step(const std::string& name);
  // Runs the loop until done() holds, looking at it at every turn or every checkEvery.
  bool Wait(const std::function<bool()>& done, int timeoutMs,
            std::chrono::milliseconds checkEvery = std::chrono::milliseconds(0));
  bool AnnounceContacts(int account, int round);

  const std::string& Account(int index) const { return Accounts_[static_cast<std::size_t>(index)]; }
  // How many messages a side of a chat writes in a wave: the first chats take the remainder.
  int MessagesOf(int chat, int side) const;
  std::int32_t ShownStatus(int viewer, const std::string& contact) const;

  LoadShape Shape_;
  kivhost::KivHost& Host_;
  const testing_server::TestServer& Server_;
  std::ostream& Progress_;
  std::vector<std::string> Accounts_;    // sign-in names
  std::vector<std::string> Others_;      // the contacts without an account, the same for everybody
  std::vector<std::uintptr_t> Connections_;
  std::vector<Chat> Chats_;
  std::map<std::uintptr_t, std::pair<int, int>> BySession_;  // host session -> chat, side
  LoadFindings Findings_;
};

// The findings as a few lines of text.
void PrintFindings(const LoadFindings& findings, std::ostream& out);

}  // namespace load
