// The real dialogs from the module's templates, driven the way a user would: a thread timer runs
// inside the dialog's modal loop, finds the dialog and works its controls.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "PluginInFolder.h"
#include "TempFolder.h"
#include "config/Config.h"
#include "config/DialogRules.h"
#include "config/DlgOption.h"
#include "config/ProxyDlg.h"
#include "plugin/MsnPluginMain.h"

namespace {

const wchar_t OptionTitle[] = L"MSNP8のオプション";
const wchar_t ProxyTitle[] = L"プロキシの設定";

// Steps run one per timer tick, each waiting until the dialog it needs is open. A dialog still open
// when the time is up is cancelled, so that a failing test ends.
class DialogDriver {
 public:
  using Step = std::function<void(HWND dialog)>;
  // Adds a step for the dialog with this title. Only the pointer to the title is kept, so the text
  // must outlive the driver's run, as the constants above do.
  void Then(const wchar_t* title, Step step) { Steps.push_back({title, std::move(step)}); }

  // Calls run, which opens a modal dialog and returns when it closes. Meanwhile the dialog's own
  // message loop dispatches the timer to Tick, which works through the steps. The result of run is
  // passed on, and steps that never ran fail the test.
  template <typename Run>
  int Drive(Run run) {
    Current = this;
    // Without a window the system picks the timer's id, so the returned value is the one to pass
    // to KillTimer.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, &Tick);
    int result = run();
    KillTimer(nullptr, timer);
    Current = nullptr;
    EXPECT_EQ(Next, Steps.size()) << "steps left undone";
    return result;
  }

 private:
  struct Entry {
    const wchar_t* Title;
    Step Action;
  };
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    DialogDriver* self = Current;
    if (!self) return;
    // 200 ticks of 50 ms give a driver about 10 seconds in all. After that no further step runs,
    // and each tick asks the open dialogs to cancel, the proxy dialog first because it lies over
    // the options. The message is posted, so Tick does not wait for it.
    if (++self->Ticks > 200) {
      ADD_FAILURE() << "dialog left open";
      for (const wchar_t* title : {ProxyTitle, OptionTitle})
        if (HWND open = FindWindowW(L"#32770", title)) PostMessageW(open, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    if (self->Next >= self->Steps.size()) return;
    Entry& entry = self->Steps[self->Next];
    HWND dialog = FindWindowW(L"#32770", entry.Title);
    // The dialog's window exists before it is shown; the step waits for a later tick until it is
    // visible.
    if (!dialog || !IsWindowVisible(dialog)) return;
    // Counted before the action runs: should the action enter a message loop, Tick can be called
    // again, and the same step would run twice. The entry is a reference into Steps, so an action
    // must not call Then, which may move the elements.
    ++self->Next;
    entry.Action(dialog);
  }

  // A timer procedure gets no pointer of the caller's, so the running driver is found here. Only
  // one can run at a time.
  static inline DialogDriver* Current = nullptr;
  std::vector<Entry> Steps;
  size_t Next = 0;
  int Ticks = 0;
};

// Text of a control, cut to 255 bytes; it stays empty if the control does not exist.
std::string ItemText(HWND dialog, int id) {
  char text[256] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// Sent, not posted, so the dialog has handled the click when this returns.
void Press(HWND dialog, int id) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// With MSNP8_SCREENSHOT_DIR set, the dialog goes into a .bmp file there. It is painted whole first,
// frame and every control, before the call returns; the pixels are then read from the window itself,
// not from the screen, which shows them only once the system has copied them there.
void Screenshot(HWND dialog, const char* name) {
  const char* folder = std::getenv("MSNP8_SCREENSHOT_DIR");
  if (!folder || !*folder) return;
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT box;
  GetWindowRect(dialog, &box);
  int width = box.right - box.left, height = box.bottom - box.top;
  HDC window = GetWindowDC(dialog);
  HDC memory = CreateCompatibleDC(window);
  HBITMAP bitmap = CreateCompatibleBitmap(window, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY);
  BITMAPINFOHEADER header{sizeof header, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // Rows of a .bmp file are padded to a multiple of 4 bytes: a width of 5 pixels takes 15 bytes,
  // rounded up to 16.
  std::vector<BYTE> pixels(((width * 3 + 3) & ~3) * height);
  GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(dialog, window);
  BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof header + pixels.size()), 0, 0,
                        sizeof(BITMAPFILEHEADER) + sizeof header};
  std::string path = std::string(folder) + "\\" + name + ".bmp";
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&header, sizeof header, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
  }
}

// The dialogs read and write the global MsnConfig, so it is put back to its defaults before and
// after each test; otherwise one test's settings would show up in the next. The folder keeps the
// plug-in's ini file apart for each test.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { MsnConfig = TMsnConfig(); }
  void TearDown() override { MsnConfig = TMsnConfig(); }
  TempFolder Folder;
  DialogDriver Driver;
};

}  // namespace

TEST_F(Dialogs, OptionsShowTheDefaultsAndOkKeepsAClearedPort) {
  PluginIn plugin(Folder);
  Driver.Then(OptionTitle, [](HWND dialog) {
    Screenshot(dialog, "options-dialog");
    EXPECT_EQ(ItemText(dialog, IDC_MSN_PORT), "1863");
    EXPECT_EQ(ItemText(dialog, IDC_PING_INTERVAL), "1");
    for (int id : {109, 110, 119}) EXPECT_EQ(IsDlgButtonChecked(dialog, id), BST_CHECKED) << id;
    for (int id : {114, 120, 122, 123}) EXPECT_EQ(IsDlgButtonChecked(dialog, id), BST_UNCHECKED) << id;
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_BROWSE)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_BROWSER)));
    SetDlgItemTextA(dialog, IDC_MSN_PORT, "");
    CheckDlgButton(dialog, IDC_FORCE_CLIENT, BST_CHECKED);
    Press(dialog, IDC_OPTION_OK);
  });
  // The dialog answers 1 when closed with OK and 2 when cancelled.
  EXPECT_EQ(Driver.Drive([&] { return static_cast<int>(plugin.ShowOptionDialog(0)); }), 1);
  // The emptied field must not turn into port 0.
  EXPECT_EQ(MsnConfig.MsnPort, 1863);
  EXPECT_TRUE(MsnConfig.ForceClient);
  EXPECT_TRUE(std::filesystem::exists(plugin.GetIniFileName()));  // written after OK
}

TEST_F(Dialogs, CancelKeepsEverythingButWhatTheProxyDialogStored) {
  PluginIn plugin(Folder);
  Driver.Then(OptionTitle, [](HWND dialog) {
    SetDlgItemTextA(dialog, IDC_MSN_PORT, "1");
    // Posted so that this step returns before the proxy dialog opens; a sent message would keep it
    // waiting inside that dialog's loop.
    PostMessageW(dialog, WM_COMMAND, IDC_PROXY_SETTINGS, 0);  // opens the proxy dialog over it
  });
  Driver.Then(ProxyTitle, [](HWND dialog) {
    Screenshot(dialog, "proxy-dialog");
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_USE_PROXY), BST_UNCHECKED);
    // The type is still 0 here, so the list has no selection.
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_PROXY_TYPE, CB_GETCURSEL, 0, 0), CB_ERR);
    CheckDlgButton(dialog, IDC_USE_PROXY, BST_CHECKED);
    // List positions count from 0 and stored types from 1, so position 2 is checked below as type
    // 3.
    SendDlgItemMessageW(dialog, IDC_PROXY_TYPE, CB_SETCURSEL, 2, 0);
    SetDlgItemTextA(dialog, IDC_PROXY_HOST, "proxy.example");
    SetDlgItemTextA(dialog, IDC_PROXY_PORT, "1080");
    Press(dialog, IDC_PROXY_OK);
  });
  Driver.Then(OptionTitle, [](HWND dialog) { Press(dialog, IDC_OPTION_CANCEL); });
  EXPECT_EQ(Driver.Drive([&] { return static_cast<int>(plugin.ShowOptionDialog(0)); }), 2);
  // The port typed into the options is dropped, while the proxy values remain because that dialog
  // stored them at its own OK.
  EXPECT_EQ(MsnConfig.MsnPort, 1863);
  EXPECT_EQ(MsnConfig.ProxyType, 3);
  EXPECT_EQ(MsnConfig.ProxyHost, "proxy.example");
  EXPECT_EQ(MsnConfig.ProxyPort, 1080);
  EXPECT_FALSE(std::filesystem::exists(plugin.GetIniFileName()));  // nothing written after cancel
}

TEST_F(Dialogs, ProxyTypeTwoShowsSocks4AndACheckWithoutTypeKeepsTheType) {
  MsnConfig.ProxyType = 2;
  Driver.Then(ProxyTitle, [](HWND dialog) {
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_USE_PROXY), BST_CHECKED);
    char entry[32] = "";
    LRESULT selected = SendDlgItemMessageA(dialog, IDC_PROXY_TYPE, CB_GETCURSEL, 0, 0);
    SendDlgItemMessageA(dialog, IDC_PROXY_TYPE, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(entry));
    EXPECT_STREQ(entry, "SOCKS4");
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_PROXY_TYPE, CB_GETCOUNT, 0, 0), 3);
    Press(dialog, IDC_ESCAPE);
  });
  EXPECT_EQ(Driver.Drive([] { return RunProxyDialog(0); }), 2);

  MsnConfig.ProxyType = 0;
  // A second driver begins with its own steps and a full allowance of ticks.
  DialogDriver again;
  again.Then(ProxyTitle, [](HWND dialog) {
    CheckDlgButton(dialog, IDC_USE_PROXY, BST_CHECKED);
    Press(dialog, IDC_PROXY_OK);
  });
  EXPECT_EQ(again.Drive([] { return RunProxyDialog(0); }), 1);
  // OK is accepted with the box checked and no list entry chosen, but the type stays at 0.
  EXPECT_EQ(MsnConfig.ProxyType, 0);
}

TEST_F(Dialogs, IntervalArrowsStopAtOneAndNinetyNine) {
  auto arrow = [](HWND dialog, WPARAM key, int times) {
    HWND edit = GetDlgItem(dialog, IDC_PING_INTERVAL);
    // The key messages go straight to the edit field, so the test does not depend on which window
    // has the keyboard focus.
    for (int i = 0; i < times; ++i) SendMessageW(edit, WM_KEYDOWN, key, 0);
  };
  Driver.Then(OptionTitle, [&](HWND dialog) {
    arrow(dialog, VK_DOWN, 3);
    EXPECT_EQ(ItemText(dialog, IDC_PING_INTERVAL), "1");
    arrow(dialog, VK_UP, 2);
    EXPECT_EQ(ItemText(dialog, IDC_PING_INTERVAL), "3");
    // Starting from 98 puts the upper limit one step away: the first of the five presses reaches
    // 99 and the other four must change nothing.
    SendDlgItemMessageW(dialog, IDC_PING_INTERVAL_UPDOWN, UDM_SETPOS, 0, 98);
    arrow(dialog, VK_UP, 5);
    EXPECT_EQ(ItemText(dialog, IDC_PING_INTERVAL), "99");
    Press(dialog, IDC_OPTION_OK);
  });
  EXPECT_EQ(Driver.Drive([] { return RunOptionDialog(0); }), 1);
  EXPECT_EQ(MsnConfig.PingInterval, 99);
}
