// Hotmail: new and unread mail as notices, the unread count, and the mailbox opened signed in.
#include <ctime>

#include "config/Config.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"
#include "plugin/MailboxPage.h"
#include "plugin/MsnPluginMain.h"
#include "resources/StringTable.h"
#include "support/FormatText.h"
#include "support/Numbers.h"

namespace {

// The host calls this when a mail notice is clicked, so no exception may leave it. Without a
// plug-in object it answers 0.
std::intptr_t KIVAPI OpenInboxClicked(TKivWord connectionHandle) {
  try {
    return PluginMain ? PluginMain->OpenInbox(connectionHandle) : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

void TMsnPluginMain::ConnectionNewMail(TMsnConnection& connection, bool inbox, const std::u16string& name) {
  if (!Running()) return;
  int format = inbox ? resources::IDS_NEW_MAIL_INBOX : resources::IDS_NEW_MAIL_FOLDER;
  std::string text = FormatText(resources::LoadAnsiText(format), platform::Utf16ToAnsi(name));
  // The notice carries the handle and not a pointer: if the connection is gone by the time of the
  // click, OpenInbox finds nothing and answers 0.
  Notify(platform::AnsiToUtf16(text), 5, &OpenInboxClicked, connection.ConnectionHandle);
}

// With 2 unread in the inbox and 3 in folders the total is 5 if CountFolders is on, and the notice
// names both parts. With it off the total is 2 and the folders are not mentioned.
void TMsnPluginMain::ConnectionMailCount(TMsnConnection& connection, bool notify) {
  if (!Running()) return;
  // The server's counts may each be as large as 32 bits hold: their sum needs more.
  std::int64_t total = std::int64_t(connection.InboxUnread) + (MsnConfig.CountFolders ? connection.FoldersUnread : 0);
  // A positive total means at least one part below is filled in, unless a count is negative.
  if (notify && total > 0) {
    std::string parts;
    if (connection.InboxUnread > 0)
      parts = FormatText(resources::LoadAnsiText(resources::IDS_UNREAD_INBOX), std::to_string(connection.InboxUnread));
    if (MsnConfig.CountFolders && connection.FoldersUnread > 0) {
      // The comma is needed only when the inbox part is there.
      if (!parts.empty()) parts += ", ";
      parts += FormatText(resources::LoadAnsiText(resources::IDS_UNREAD_FOLDERS), std::to_string(connection.FoldersUnread));
    }
    std::string text = FormatText(resources::LoadAnsiText(resources::IDS_UNREAD_NOTICE), parts);
    Notify(platform::AnsiToUtf16(text), 5, &OpenInboxClicked, connection.ConnectionHandle);
  }
  // Written without a notice too, and for 0 as well, so the host's number also goes down. A sum
  // above 2147483647 is cut to fit.
  Info->SetConnectionInt(connection.ConnectionHandle, KivKey::ConnectionUnreadMail, ClampToInt32(total));
}

void TMsnPluginMain::ConnectionUrl(TMsnConnection& connection, const std::string& path, const std::string& url) {
  if (!Running()) return;
  if (!IsSecureFormAction(url)) {
    LogLine("\tMailbox not opened: the URL answer's address is not https: " + url);
    return;
  }
  const TMsnPassportInfo profile = connection.User.Profile;
  TMailboxPage page;
  page.Url = url;
  page.SignInName = connection.User.SignInName();
  page.Path = path;
  page.MSPAuth = profile.MSPAuth;
  page.Sid = profile.sid;
  page.Kv = profile.kv;
  // Seconds since the server saw the sign-in: both sides of the subtraction are UTC.
  page.SecondsSinceSignIn = static_cast<std::int32_t>(static_cast<std::int64_t>(std::time(nullptr)) - profile.LoginTime);
  page.Credentials = MailboxCredentials(profile.MSPAuth, page.SecondsSinceSignIn, connection.User.Password);

  std::string folder = GetDataFolder();
  std::string file = folder + "temp.html";
  platform::CreateDirectories(folder.substr(0, folder.size() - 1));
  if (!platform::WritePrivateFile(file, BuildMailboxPage(page))) {
    LogLine("-\t" + FormatText(resources::LoadAnsiText(resources::IDS_INI_WRITE_FAILED), file));
    return;
  }
  if (!MsnConfig.Browser.empty())
    platform::RunProgram(MsnConfig.Browser, file);
  else
    platform::OpenDocument(file);
}
