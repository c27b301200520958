// Which socket errors of a connection, chat or file transfer the user is told of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginInFolder.h"

namespace {

std::vector<std::u16string> notices;

// Only "UI/Notify" gets a nonzero handle; every other service looks absent to the plug-in.
TKivWord KIVAPI GetService(const char* name) { return std::string(name) == "UI/Notify" ? 1 : 0; }

std::intptr_t KIVAPI CallService(TKivWord, TKivWord wParam, TKivWord) {
  // wParam carries the address of the notice record, whose text is copied into the list.
  notices.push_back(reinterpret_cast<const TKivNotifyInfo*>(wParam)->Text);
  return 1;
}

}  // namespace

TEST(ErrorNotice, AnAbortedConnectionIsNoNews) {
  TempFolder folder;
  PluginIn plugin(folder);
  TKivPluginInitInfo table{};
  table.GetService = &GetService;
  table.CallService = &CallService;
  plugin.InitPlugin(table);
  // Drops anything reported during start-up, so only the ShowError calls below count.
  notices.clear();
  // 10053 is Winsock's code for an aborted connection, 10054 for one reset by the peer.
  plugin.ShowError(TMsnConnection::ErrorSocket, 10053);
  EXPECT_TRUE(notices.empty());
  plugin.ShowError(TMsnConnection::ErrorSocket, 10054);
  EXPECT_EQ(notices, std::vector<std::u16string>{u"Socket Error #10054"});
  plugin.TermPlugin();
}
