// The options and proxy dialogs' rules over a recorded set of control values.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "config/Config.h"
#include "config/DialogRules.h"
#include "config/DlgOption.h"
#include "config/ProxyDlg.h"

namespace {

// Stands in for a dialog window by keeping control values in memory, so the dialog procedures can
// run without a screen. Texts and check boxes are stored by control id, but the up-down and combo
// calls ignore the id, so it can represent only one of each per dialog.
class FakeDialog : public platform::DialogControls {
 public:
  std::map<int, std::string> Texts;
  std::set<int> CheckedBoxes, Disabled;
  int Lower = 0, Upper = 0, Position = 0;
  std::vector<std::string> ComboItems;
  // -1 means that no entry is selected.
  int Selection = -1;
  // Stays 0 until the procedure ends the dialog; the tests expect 1 after OK and 2 after cancel.
  int Ended = 0;

  // Reading a control that was never set gives "" and leaves an empty entry in the map.
  std::string Text(int id) override { return Texts[id]; }
  void SetText(int id, const std::string& text) override { Texts[id] = text; }
  bool Checked(int id) override { return CheckedBoxes.count(id) > 0; }
  void SetChecked(int id, bool checked) override {
    if (checked) CheckedBoxes.insert(id); else CheckedBoxes.erase(id);
  }
  void Disable(int id) override { Disabled.insert(id); }
  void SetUpDownRange(int, int lower, int upper) override { Lower = lower, Upper = upper; }
  void SetUpDownPosition(int, int position) override { Position = position; }
  int UpDownPosition(int) override { return Position; }
  void InsertComboItem(int, int position, const std::string& text) override {
    // The position must lie between 0 and the current number of entries; a position equal to that
    // number appends.
    ComboItems.insert(ComboItems.begin() + position, text);
  }
  void SelectComboItem(int, int index) override { Selection = index; }
  int ComboSelection(int) override { return Selection; }
  std::uintptr_t Window() override { return 0; }
  void End(int value) override { Ended = value; }
};

// The dialog procedures read and write the global MsnConfig. It is reset before and after each
// test, so neither these tests nor later ones in the same program depend on the order they run in.
class DialogRules : public ::testing::Test {
 protected:
  void SetUp() override { MsnConfig = TMsnConfig(); }
  void TearDown() override { MsnConfig = TMsnConfig(); }
  FakeDialog Dialog;
};

}  // namespace

TEST_F(DialogRules, OptionsShowTheDefaults) {
  EXPECT_TRUE(OptionDialogProc(Dialog, platform::DialogMessage::InitDialog, 0));
  EXPECT_EQ(Dialog.Texts[IDC_MSN_PORT], "1863");
  EXPECT_EQ(Dialog.Texts[IDC_MSN_HOST], MsnConfig.MsnHost);
  EXPECT_EQ(Dialog.Position, 1);
  EXPECT_EQ(Dialog.Lower, 1);
  EXPECT_EQ(Dialog.Upper, 99);
  // Comparing the whole set also proves that the other boxes are clear.
  EXPECT_EQ(Dialog.CheckedBoxes, (std::set<int>{IDC_SEND_PING, IDC_OPEN_WHEN_CONNECTED, IDC_NOTIFY_TYPING}));
  EXPECT_EQ(Dialog.Disabled, std::set<int>{IDC_BROWSE});
}

TEST_F(DialogRules, OptionsOkStoresEverythingButAPortThatIsNoNumber) {
  OptionDialogProc(Dialog, platform::DialogMessage::InitDialog, 0);
  Dialog.Texts[IDC_MSN_HOST] = "dispatch.example";
  // An empty port is no number, so the 1863 from before must survive while the other fields are
  // stored.
  Dialog.Texts[IDC_MSN_PORT] = "";
  Dialog.Texts[IDC_BROWSER] = "browser.exe";
  Dialog.Position = 42;
  // These are exactly the boxes that are clear by default, and the default ones are left out, so
  // every flag has to change its value.
  Dialog.CheckedBoxes = {IDC_COUNT_FOLDERS, IDC_NOTIFY_UNREAD, IDC_USE_LOCAL_IP, IDC_FORCE_CLIENT};
  EXPECT_TRUE(OptionDialogProc(Dialog, platform::DialogMessage::Command, IDC_OPTION_OK));
  EXPECT_EQ(Dialog.Ended, 1);
  EXPECT_EQ(MsnConfig.MsnHost, "dispatch.example");
  EXPECT_EQ(MsnConfig.MsnPort, 1863);
  EXPECT_EQ(MsnConfig.Browser, "browser.exe");
  EXPECT_EQ(MsnConfig.PingInterval, 42);
  EXPECT_FALSE(MsnConfig.SendPing);
  EXPECT_FALSE(MsnConfig.OpenWhenConnected);
  EXPECT_FALSE(MsnConfig.NotifyTyping);
  EXPECT_TRUE(MsnConfig.CountFolders && MsnConfig.NotifyUnreadWhenSignIn && MsnConfig.UseLocalIP &&
              MsnConfig.ForceClient);
}

TEST_F(DialogRules, OptionsCancelAndOtherCommands) {
  // The cancel button and the escape id must act alike, each tried on a fresh dialog.
  for (int cancel : {int(IDC_OPTION_CANCEL), IDC_ESCAPE}) {
    FakeDialog dialog;
    OptionDialogProc(dialog, platform::DialogMessage::InitDialog, 0);
    // An edit that must not reach MsnConfig when the dialog is cancelled.
    dialog.Texts[IDC_MSN_PORT] = "1";
    EXPECT_TRUE(OptionDialogProc(dialog, platform::DialogMessage::Command, cancel));
    EXPECT_EQ(dialog.Ended, 2);
    EXPECT_EQ(MsnConfig.MsnPort, 1863);
  }
  // A command that is neither OK nor cancel is reported as not handled and leaves the dialog open.
  EXPECT_FALSE(OptionDialogProc(Dialog, platform::DialogMessage::Command, IDC_SEND_PING));
  EXPECT_EQ(Dialog.Ended, 0);
}

TEST_F(DialogRules, ProxyTypeShowsAsBoxAndEntry) {
  // The entry shown is the type minus one, so type 3 selects index 2, SOCKS5. Type 0 clears the
  // box, and an unknown type such as 7 ticks it without selecting an entry.
  struct Case {
    std::uint8_t Type;
    bool Checked;
    int Selection;
  } cases[] = {{0, false, -1}, {1, true, 0}, {2, true, 1}, {3, true, 2}, {7, true, -1}};
  for (const auto& c : cases) {
    MsnConfig.ProxyType = c.Type;
    FakeDialog dialog;
    EXPECT_TRUE(ProxyDialogProc(dialog, platform::DialogMessage::InitDialog, 0));
    EXPECT_EQ(dialog.ComboItems, (std::vector<std::string>{"HTTP", "SOCKS4", "SOCKS5"}));
    EXPECT_EQ(dialog.Checked(IDC_USE_PROXY), c.Checked) << int(c.Type);
    EXPECT_EQ(dialog.Selection, c.Selection) << int(c.Type);
  }
}

TEST_F(DialogRules, ProxyOkStoresTypeHostAndPort) {
  // A ticked box stores the selection plus one, so index 2 gives type 3. Ticked without a
  // selection, the earlier type stays, be it 0 or 2. A clear box stores 0 even if an entry is
  // selected.
  struct Case {
    std::uint8_t Before;
    bool Checked;
    int Selection;
    std::uint8_t After;
  } cases[] = {{0, true, -1, 0}, {2, true, -1, 2}, {2, false, 2, 0}, {0, true, 0, 1}, {1, true, 2, 3}};
  for (const auto& c : cases) {
    MsnConfig.ProxyType = c.Before;
    MsnConfig.ProxyPort = 8080;
    FakeDialog dialog;
    ProxyDialogProc(dialog, platform::DialogMessage::InitDialog, 0);
    // The values are set after InitDialog, which fills the controls from MsnConfig and would
    // overwrite them.
    dialog.SetChecked(IDC_USE_PROXY, c.Checked);
    dialog.Selection = c.Selection;
    dialog.Texts[IDC_PROXY_HOST] = "proxy.example";
    dialog.Texts[IDC_PROXY_PORT] = "no port";
    EXPECT_TRUE(ProxyDialogProc(dialog, platform::DialogMessage::Command, IDC_PROXY_OK));
    EXPECT_EQ(dialog.Ended, 1);
    EXPECT_EQ(int(MsnConfig.ProxyType), int(c.After)) << int(c.Before) << c.Checked << c.Selection;
    EXPECT_EQ(MsnConfig.ProxyHost, "proxy.example");
    // "no port" is no number, so the earlier port stays, although the host typed beside it is
    // stored.
    EXPECT_EQ(MsnConfig.ProxyPort, 8080);
  }
  // MsnConfig still holds proxy.example and 8080 from the loop. The same dialog is first cancelled
  // and then confirmed, which works because End only records its value here.
  FakeDialog dialog;
  ProxyDialogProc(dialog, platform::DialogMessage::InitDialog, 0);
  dialog.Texts[IDC_PROXY_PORT] = "70000";  // stored as typed: the sockets use the low 16 bits
  dialog.Texts[IDC_PROXY_HOST] = "";
  ProxyDialogProc(dialog, platform::DialogMessage::Command, IDC_PROXY_CANCEL);
  EXPECT_EQ(dialog.Ended, 2);
  EXPECT_EQ(MsnConfig.ProxyHost, "proxy.example");
  ProxyDialogProc(dialog, platform::DialogMessage::Command, IDC_PROXY_OK);
  EXPECT_EQ(MsnConfig.ProxyPort, 70000);
  // Unlike a port that is no number, an empty host is stored and clears the old one.
  EXPECT_EQ(MsnConfig.ProxyHost, "");
}
