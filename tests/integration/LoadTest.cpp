// The load scenario, small: a few accounts signed in at once with their contacts' presence
// changing, a few chats open together, messages both ways in each, twice over; nothing may be
// lost, reordered, duplicated or garbled on the way to "System/Session/ReceiveMessage". The full
// size runs outside the suite (scripts/load.sh), where it is measured.
#include <map>
#include <sstream>

#include "AccountFixture.h"
#include "LoadScenario.h"

namespace kivhost {
namespace {

class Load : public AccountFixture {
 protected:
  Load() {
    Shape.Accounts = 4;
    Shape.Contacts = 12;
    Shape.Chats = 4;
    Shape.Messages = 80;
    Shape.PresenceRounds = 2;
    Shape.Waves = 2;
    Accounts = load::LoadAccounts(Shape);
  }

  load::LoadShape Shape;
};

TEST_F(Load, EveryMessageArrivesOnceInOrderAndEveryContactShowsItsLastStatus) {
  Start();
  std::map<EntryKind, int> entries;
  Host.TimePluginEntries([&](EntryKind kind, std::chrono::nanoseconds) { ++entries[kind]; });
  std::ostringstream progress;
  load::LoadScenario scenario(Shape, Host, *Server, progress);
  const load::LoadFindings& findings = scenario.Run();
  Host.TimePluginEntries(nullptr);

  std::ostringstream report;
  load::PrintFindings(findings, report);
  EXPECT_TRUE(findings.Clean()) << progress.str() << report.str();
  EXPECT_EQ(findings.MessagesSent, 2 * Shape.Messages);
  EXPECT_EQ(findings.PresenceChanges, int64_t(Shape.Waves) * (Shape.PresenceRounds + 1) * Shape.Accounts *
                                          (Shape.Accounts + Shape.Contacts - (Shape.Accounts - 1)));
  // The timing that the full run reports sees the loop's entries and the host's calls.
#ifdef _WIN32
  EXPECT_GT(entries[EntryKind::Message], 0);
#else
  EXPECT_GT(entries[EntryKind::Socket], 0);
#endif
  EXPECT_GT(entries[EntryKind::Service], 0);
}

}  // namespace
}  // namespace kivhost
