#include "plugin/MsnPluginMain.h"

#include <cstdio>

#include "config/Config.h"
#include "config/DlgOption.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"
#include "platform/ThreadTimer.h"
#include "plugin/PluginVersion.h"
#include "resources/StringTable.h"
#include "support/FormatText.h"
#include "support/GatewayFarewell.h"

TMsnPluginMain* PluginMain = nullptr;

namespace {

// The position is the index handed to SetPluginInfoText, so the order matters, and the
// constructor's loop counts to the same 7.
const char* const PluginInfoTexts[7] = {
    "0.2.3",
    "Protocol/MSNP8",
    "MSNP8",
    MSNP8_DESCRIPTION,
    MSNP8_AUTHOR,
    MSNP8_COPYRIGHT,
    MSNP8_VERSION_TEXT,
};

const TKivMenuInfo* MenuArgument(TKivWord lParam) { return reinterpret_cast<const TKivMenuInfo*>(lParam); }

// Called by the host, so exceptions stop here. The answer is 1 even if there was no plug-in object
// or no menu record.
std::intptr_t KIVAPI MenuSeparatorService(TKivWord, TKivWord lParam) {
  try {
    if (PluginMain && lParam) return PluginMain->MenuSeparator(*MenuArgument(lParam));
  } catch (...) {
  }
  return 1;
}

std::intptr_t KIVAPI MenuOpenProfileService(TKivWord, TKivWord lParam) {
  try {
    if (PluginMain && lParam) return PluginMain->MenuOpenProfile(*MenuArgument(lParam));
  } catch (...) {
  }
  return 1;
}

// Caption points to a place for the text in the host's record and may be null.
void FillCaption(const TKivMenuInfo& menu, const std::u16string& caption) {
  if (menu.Caption) *menu.Caption = MakeTextValue(caption);
}

std::string MenuServiceName(int serviceNameId) {
  return "Protocol/MSNP8/Connection/UIService/Member/" + resources::LoadAnsiText(serviceNameId);
}

// PingInterval minutes as a timer period, computed in 64 bits and cut to the longest period a
// timer takes. A negative setting (only a hand-edited file holds one) gets the longest period as
// well: read as unsigned, as the system would read it, it is longer still.
std::int32_t KeepAlivePeriod(std::int32_t minutes) {
  // 5 minutes give 300000. 40000 minutes give 2400000000, which a signed 32-bit product could not
  // hold.
  std::int64_t milliseconds = std::int64_t(minutes) * 60000;
  if (milliseconds < 0 || milliseconds > platform::MaxThreadTimerInterval) return platform::MaxThreadTimerInterval;
  return static_cast<std::int32_t>(milliseconds);
}

}  // namespace

TMsnPluginMain::TMsnPluginMain() {
  PingTimer.OnTimer = [this] { KeepAliveTick(); };
  TypingTimer.OnTimer = [this] { TypingTimerTick(); };
  // Only the period is set here; whether the timer runs is decided in ApplyTimerSettings.
  TypingTimer.SetInterval(1000);
  for (int index = 0; index < 7; ++index) SetPluginInfoText(index, PluginInfoTexts[index]);
  // The first instance keeps the pointer; the destructor clears it only if it is its own.
  if (!PluginMain) PluginMain = this;
}

TMsnPluginMain::~TMsnPluginMain() {
  Connections.Clear();
  Sessions.Clear();
  RemovedSessions.Clear();
  FileSessions.Clear();
  // The last requests of gateway sessions just closed: no loop will carry them any more.
  DropGatewayFarewells();
  PingTimer.SetEnabled(false);
  TypingTimer.SetEnabled(false);
  std::string page = GetDataFolder() + "temp.html";
  if (platform::FileExists(page)) platform::DeleteFile(page);
  if (PluginMain == this) PluginMain = nullptr;
}

void TMsnPluginMain::Start() {
  TKivProtocolPluginMain::Start();
  SeparatorCaption = resources::LoadText(resources::IDS_MENU_SEPARATOR_CAPTION);
  ProfileCaption = resources::LoadText(resources::IDS_MENU_PROFILE_CAPTION);
  CreateService(MenuServiceName(resources::IDS_MENU_SEPARATOR_SERVICE), &MenuSeparatorService);
  CreateService(MenuServiceName(resources::IDS_MENU_PROFILE_SERVICE), &MenuOpenProfileService);
  Info = std::make_unique<TKivSetInfo>(HostTable());
  MsnConfig.Load(GetIniFileName());
  ApplyTimerSettings();
}

// Info goes last: while the transfers are being closed they still report their end through it.
void TMsnPluginMain::Stop() {
  SaveSettings();
  ReleaseFileSessions();
  Info.reset();
}

void TMsnPluginMain::SaveSettings() const {
  // A failed write ends as a log line, so neither Stop nor the options dialog is broken off by it.
  try {
    MsnConfig.Save(GetIniFileName());
  } catch (const EConfigWriteError& error) {
    LogLine(std::string("-\t") + error.what());
  }
}

std::intptr_t TMsnPluginMain::ShowOptionDialog(TKivWord owner) {
  int result = RunOptionDialog(owner);
  // Only 1, the OK answer, applies and saves anything.
  if (result == 1) {
    ApplyTimerSettings();
    SaveSettings();
  }
  return result;
}

void TMsnPluginMain::ApplyTimerSettings() {
  // Switched off while the period changes, then on again only if pings are wanted.
  PingTimer.SetEnabled(false);
  PingTimer.SetInterval(KeepAlivePeriod(MsnConfig.PingInterval));
  PingTimer.SetEnabled(MsnConfig.SendPing);
  TypingTimer.SetEnabled(MsnConfig.NotifyTyping);
}

void TMsnPluginMain::LogLine(const std::string& line) const {
  CallServiceByName("Addin/ComLog/Log", reinterpret_cast<TKivWord>(line.c_str()), 0);
}

void TMsnPluginMain::Notify(const std::u16string& text, int kind, TKivClickProc onClick,
                            TKivWord clickData) const {
  // The record and the text it points to last only for the duration of this call.
  TKivNotifyInfo notice{sizeof(TKivNotifyInfo), text.c_str(), -1, kind, 0, onClick, clickData};
  CallServiceByName("UI/Notify", reinterpret_cast<TKivWord>(&notice), 0);
}

// Any kind other than ErrorServer is shown as a socket error, with the number alone and no
// explaining text.
void TMsnPluginMain::ShowError(int kind, int code) const {
  // An aborted connection is this side's own doing: nothing to tell the user.
  if (kind == TMsnConnection::ErrorSocket && code == 10053) return;
  std::u16string text;
  if (kind == TMsnConnection::ErrorServer)
    text = u"Protocol Error #" + platform::AnsiToUtf16(std::to_string(code)) + u"\r\n" +
           resources::ErrorText(code);
  else
    text = u"Socket Error #" + platform::AnsiToUtf16(std::to_string(code));
  Notify(text, 1, nullptr, 0);
}

// As in FindFileSession, position is set in both cases: the first connection gives 1, an unknown
// handle 0.
TMsnConnection* TMsnPluginMain::FindConnection(TKivWord handle, std::intptr_t& position) const {
  int index = Connections.IndexOfHandle(handle);
  position = index + 1;
  return index < 0 ? nullptr : &Connections.Items(index);
}

std::intptr_t TMsnPluginMain::OpenInbox(TKivWord connectionHandle) {
  std::intptr_t position;
  TMsnConnection* connection = FindConnection(connectionHandle, position);
  return connection ? connection->RequestUrl("INBOX") : 0;
}

std::intptr_t TMsnPluginMain::MenuSeparator(const TKivMenuInfo& menu) const {
  // Request 0 asks for the caption; any other request needs no action for a separator.
  if (menu.Request == 0) FillCaption(menu, SeparatorCaption);
  return 1;
}

std::intptr_t TMsnPluginMain::MenuOpenProfile(const TKivMenuInfo& menu) const {
  // The same service first delivers the caption (0) and later carries out the click (1).
  if (menu.Request == 0)
    FillCaption(menu, ProfileCaption);
  else if (menu.Request == 1)
    platform::OpenDocument(ProfileAddress(CopyHostString(menu.SignInName)));
  return 1;
}

void TMsnPluginMain::KeepAliveTick() {
  // Connections still signing in or already closed get no ping.
  for (int index = 0; index < Connections.Count(); ++index)
    if (Connections.Items(index).State == TMsnConnection::StateSignedIn) Connections.Items(index).Ping();
}

std::string ProfileAddress(const std::string& signInName) {
  std::string path;
  // The byte is taken as unsigned so that values from 128 up print as two digits: 0xE9 gives %E9,
  // where a negative char would be widened to eight.
  for (unsigned char c : signInName) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '@';
    if (unreserved) {
      path += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the closing zero.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      path += escaped;
    }
  }
  return FormatText(resources::LoadAnsiText(resources::IDS_PROFILE_URL), path);
}
