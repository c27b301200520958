/*
 * Two checks for two moments. The first walks the running plug-in's session list and looks at each
 * transfer's state and sockets; the second works from what the host recorded, once the plug-in is
 * gone. It groups the state writes by session object in recorded order, so that interleaved
 * transfers are each judged as a sequence of their own.
 */
#include "tests/fuzz/support/FileSessionChecks.h"

#include <algorithm>
#include <map>

#include "frame/KivInfo.h"
#include "tests/fuzz/FuzzCheck.h"

namespace fuzz {
namespace {

// These are the host's numbers as they appear in property writes; IsEnded asks the same of the
// plug-in's own enum, so a new way to end has to be added to both.
bool IsEnd(std::int32_t hostState) { return hostState == 3 || hostState == 4 || hostState == 7 || hostState == 8; }

bool IsEnded(TMsnFileSessionState state) {
  return state == TMsnFileSessionState::PeerCancelled || state == TMsnFileSessionState::Cancelled ||
         state == TMsnFileSessionState::Completed || state == TMsnFileSessionState::Failed;
}

// A colon counts as well, so "C:x" is refused, while "a..b" passes because the dot names are
// compared whole.
bool HasFolderPart(std::u16string_view name) {
  return name.find_first_of(u"/\\:") != std::u16string_view::npos || name == u"." || name == u"..";
}

bool OpensOneOf(const kivhost::HostCall& call, const std::vector<std::string>& offered) {
  // The host's summary of an Open begins with the path asked for.
  return std::any_of(offered.begin(), offered.end(),
                     [&](const std::string& path) { return call.Summary.starts_with(path + " "); });
}

}  // namespace

void RequireTransfersSettled(TMsnPluginMain& plugin) {
  for (int i = 0; i < plugin.FileSessions.Count(); ++i) {
    TMsnFileSession& transfer = plugin.FileSessions.Items(i);
    Require(transfer.State != TMsnFileSessionState::Opening, "no transfer is left opening its data connection");
    // A transfer still under way may rightly hold sockets, so only ended ones go on to the socket
    // checks.
    if (!IsEnded(transfer.State)) continue;
    Require(!transfer.ServerSocket || !transfer.ServerSocket->Listening(), "a transfer that has ended listens no more");
    Require(!transfer.ServerSocket || !transfer.ServerSocket->Socket().Connected(),
            "a transfer that has ended holds no connection");
    Require(!transfer.ClientSocket || !transfer.ClientSocket->Connected(), "a transfer that has ended holds no connection");
  }
}

void RequireSoundFileSessions(kivhost::KivHost& host, const std::vector<std::string>& offered) {
  std::map<std::uintptr_t, std::vector<std::int32_t>> states;
  for (const kivhost::PropertyWrite& write : host.Properties().History()) {
    if (write.Address.Target != kivhost::PropertyTarget::FileSession) continue;
    if (write.Address.Key == KivKey::FileName)
      Require(!HasFolderPart(write.Value.Text), "no file name shown holds a folder part");
    if (write.Address.Key == KivKey::FileState) states[write.Address.Object].push_back(write.Value.Integer);
  }
  for (const auto& [fileSession, written] : states) {
    // An object enters the map only together with its first value, so front() always has something
    // to read.
    Require(written.front() == 0, "a file session's state starts at 0");
    for (std::size_t at = 0; at < written.size(); ++at) {
      Require(written[at] >= 0 && written[at] <= 8, "a file session's state is one of the host's values");
      // Looks back one write: 0, 5, 3 passes, but 0, 3, 3 fails, since even a repeated end counts
      // as something after the end.
      Require(at == 0 || !IsEnd(written[at - 1]), "nothing follows the end of a transfer");
    }
  }
  for (const kivhost::HostCall& call : host.Calls())
    if (call.Kind == kivhost::CallKind::HostService && call.Service == "AddIn/FileIO/Open")
      Require(OpensOneOf(call, offered), "every file read is one the user offered");
  Require(host.FileIO().OpenCount() == 0, "every file opened through the add-in is closed once the plug-in is gone");
}

}  // namespace fuzz
