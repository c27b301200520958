// The file transfer half of the plug-in: the host's file session services, the offers that arrive
// in a chat, and what the transfers tell the host.
#include "filetransfer/SafeFileName.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "plugin/MsnPluginMain.h"
#include "resources/StringTable.h"

namespace {

// The host's transfer state (key 1006) for each state of a transfer; -1: nothing is written.
std::int32_t HostFileState(TMsnFileSessionState state) {
  // Some states share a number, and New, Accepting and Waiting fall through to -1. A transfer
  // going from Invited to Accepting thus keeps the 1 the host already shows. There is no default
  // label, so a state added to the enum needs a decision here or it ends as -1.
  switch (state) {
    case TMsnFileSessionState::Inviting:
    case TMsnFileSessionState::Invited: return 1;
    case TMsnFileSessionState::Opening: return 2;
    case TMsnFileSessionState::Cancelled: return 3;
    case TMsnFileSessionState::PeerCancelled: return 4;
    case TMsnFileSessionState::Negotiating: return 5;
    case TMsnFileSessionState::Receiving:
    case TMsnFileSessionState::Sending: return 6;
    case TMsnFileSessionState::Completed: return 7;
    case TMsnFileSessionState::Failed: return 8;
    case TMsnFileSessionState::New:
    case TMsnFileSessionState::Accepting:
    case TMsnFileSessionState::Waiting: break;
  }
  return -1;
}

int FailureText(TMsnFileFailure why) {
  switch (why) {
    case TMsnFileFailure::NoAddress: return resources::IDS_FILE_NO_ADDRESS;
    case TMsnFileFailure::TimedOut: return resources::IDS_FILE_TIMED_OUT;
    case TMsnFileFailure::LargerThanOffered: break;
  }
  return resources::IDS_FILE_LARGER_THAN_OFFERED;
}

// Offers and answers that still need their chat to go on.
bool NeedsItsChat(TMsnFileSessionState state) {
  // Receiving and Sending answer false, so HandOverFileSessions lets a transfer in those states
  // run on without a chat.
  return state == TMsnFileSessionState::Inviting || state == TMsnFileSessionState::Invited ||
         state == TMsnFileSessionState::Accepting;
}

}  // namespace

// --- the host's services ---------------------------------------------------------------------

TMsnFileSession* TMsnPluginMain::FindFileSession(TKivWord handle, std::intptr_t& position) const {
  // Handle 0 is not looked up at all and counts as not found. Position is set either way: index 2
  // gives 3, not found gives 0, so the services can return it without a further test.
  int index = handle == 0 ? -1 : FileSessions.IndexOfHandle(handle);
  position = index + 1;
  return index < 0 ? nullptr : &FileSessions.Items(index);
}

TMsnFileSession* TMsnPluginMain::CreateFileSession(TKivWord sessionHandle, const std::string& fileName) {
  std::intptr_t position;
  TMsnSession* chat = FindSession(sessionHandle, position);
  if (!chat || !Running()) return nullptr;
  auto handle = static_cast<TKivWord>(CallServiceByName("System/FileSession/Create", sessionHandle, 0));
  if (handle == 0) return nullptr;
  Info->SetFileSessionInt(handle, KivKey::FileState, 0);
  TMsnFileSession& transfer = FileSessions.Add();
  transfer.FileSessionHandle = handle;
  transfer.Session = chat;
  transfer.User.Assign(chat->User);
  transfer.FileName = fileName;
  transfer.FileIO = TKivFileIO(HostTable());
  transfer.PortMappings = &PortMappings;
  AssignFileSessionEvents(transfer);
  Info->SetFileSessionText(handle, KivKey::FileName, platform::AnsiToUtf16(fileName));
  return &transfer;
}

// Answers 0 only when no transfer could be made. Once the host has its session, the handle is
// returned even if the file turns out unusable, so that the host can show the failure and close
// the session.
std::intptr_t TMsnPluginMain::FileSessionOpen(TKivWord sessionHandle, TKivWord record) {
  const auto& file = HostRecord<TKivFileOpenInfo>(record);
  TMsnFileSession* transfer = CreateFileSession(sessionHandle, CopyHostString(file.FileName));
  // CreateFileSession also gives null when the plug-in is not running; then no notice may go out.
  if (!transfer) {
    if (Running()) Notify(resources::LoadText(resources::IDS_FILE_SESSION_FAILED), 0, nullptr, 0);
    return 0;
  }
  TKivWord handle = transfer->FileSessionHandle;
  Info->SetFileSessionBool(handle, KivKey::FileSending, true);
  // Folder and name are joined below without a separator, so the host's folder has to end with
  // one.
  transfer->FileFolder = CopyHostString(file.Folder);
  // The size field holds 31 bits; a file that cannot be read or is larger ends here, visibly.
  std::optional<std::int64_t> size = platform::ReadableFileSize(transfer->FileFolder + transfer->FileName);
  // A file of 2147483647 bytes still passes, one byte more does not. An empty size means
  // unreadable and picks the other text.
  if (!size || *size > INT32_MAX) {
    transfer->SetState(TMsnFileSessionState::Failed);
    Notify(resources::LoadText(size ? resources::IDS_FILE_TOO_LARGE : resources::IDS_FILE_CANNOT_READ), 0, nullptr, 0);
    return static_cast<std::intptr_t>(handle);
  }
  // The test above keeps the cast from losing anything. The size is set before the invitation goes
  // out.
  transfer->SetFileSize(static_cast<std::int32_t>(*size));
  transfer->SendInvite();
  return static_cast<std::intptr_t>(handle);
}

// The answer tells only whether the transfer was found, not how Accept went.
std::intptr_t TMsnPluginMain::FileSessionAccept(TKivWord handle) {
  std::intptr_t position;
  if (TMsnFileSession* transfer = FindFileSession(handle, position)) transfer->Accept();
  return position;
}

// This does not take the transfer out of the list; FileSessionClose does that.
std::intptr_t TMsnPluginMain::FileSessionCancel(TKivWord handle) {
  std::intptr_t position;
  if (TMsnFileSession* transfer = FindFileSession(handle, position)) transfer->Cancel(MsnCancelCode::Timeout);
  return position;
}

std::intptr_t TMsnPluginMain::FileSessionClose(TKivWord handle) {
  std::intptr_t position;
  // For an unknown handle the host's delete service is not called either.
  if (!FindFileSession(handle, position)) return 0;
  // Its sender thread, if any, is stopped and waited for before anything of it goes.
  FileSessions.Delete(static_cast<int>(position - 1));
  // The transfer no longer exists here, so the handle comes from the parameter. Deleting in this
  // order also means no transfer is left that could report to a host session already gone.
  CallServiceByName("System/FileSession/Delete", handle, 0);
  return position;
}

// --- offers arriving in a chat ---------------------------------------------------------------

void TMsnPluginMain::HandleIncomingInvitation(TMsnSession& session, const std::u16string& body) {
  // Sorts an invitation message by its cookie: a known one goes to its transfer, an unknown one
  // can only open a new offer.
  if (!Running()) return;
  THeaderList headers = ParseHeaders(platform::Utf16ToAnsi(body));
  std::string cookie = headers.Value("Invitation-Cookie");
  if (cookie.empty()) return;
  // The sender's sign-in name is part of the key, so the same cookie from two contacts stays two
  // transfers.
  int index = FileSessions.IndexOfCookie(cookie, session.User.SignInName());
  if (index >= 0) {
    FileSessions.Items(index).HandleInvitation(headers);
    return;
  }
  // Invitations for any other application are passed over without a notice.
  if (headers.Value("Application-GUID") != FileTransferGuid) return;
  // The name is the other side's choice and goes through SafeFileName before it becomes the
  // transfer's FileName and reaches the host.
  TMsnFileSession* transfer = CreateFileSession(session.SessionHandle, SafeFileName(headers.Value("Application-File")));
  if (!transfer) {
    Notify(resources::LoadText(resources::IDS_FILE_OFFER_NO_SESSION), 0, nullptr, 0);
    return;
  }
  // The direction is set before the invitation is handled, so the host knows it when the first
  // state report arrives.
  Info->SetFileSessionBool(transfer->FileSessionHandle, KivKey::FileSending, false);
  transfer->HandleInvitation(headers);
}

void TMsnPluginMain::HandOverFileSessions(TMsnSession& from, TMsnSession* to) {
  for (int i = 0; i < FileSessions.Count(); ++i) {
    TMsnFileSession& transfer = FileSessions.Items(i);
    if (transfer.Session != &from) continue;
    transfer.Session = to;
    if (!to && NeedsItsChat(transfer.State)) transfer.Cancel(MsnCancelCode::Timeout);
  }
}

void TMsnPluginMain::ReleaseFileSessions() {
  for (int i = 0; i < FileSessions.Count(); ++i) {
    TMsnFileSession& transfer = FileSessions.Items(i);
    // A transfer under way ends as failed: it could not write what still came.
    transfer.CloseTransfer();
    transfer.FileIO = TKivFileIO();
  }
  PortMappings.ReleaseAll();
}

void TMsnPluginMain::ReleasePortMappings(const TMsnConnection& connection) {
  for (int i = 0; i < FileSessions.Count(); ++i) {
    TMsnFileSession& transfer = FileSessions.Items(i);
    if (transfer.User.SignInName() == connection.User.SignInName()) transfer.DropPortMapping();
  }
  for (int i = 0; i < Connections.Count(); ++i) {
    const TMsnConnection& other = Connections.Items(i);
    if (&other != &connection && other.State == TMsnConnection::StateSignedIn) return;
  }
  PortMappings.ForgetRouter();
}

// --- what the transfers tell the host --------------------------------------------------------

void TMsnPluginMain::AssignFileSessionEvents(TMsnFileSession& transfer) {
  transfer.OnStateChange = [this](TMsnFileSession& t) { FileSessionStateChange(t); };
  transfer.OnProgress = [this](TMsnFileSession& t) { FileSessionProgress(t); };
  transfer.OnLog = [this](TMsnFileSession&, const std::string& line) {
    if (Running()) LogLine(line);
  };
  transfer.OnError = [this](TMsnFileSession&, std::uint8_t kind, std::int32_t code) {
    if (Running()) ShowError(kind, code);
  };
  transfer.OnSendMessage = [this](TMsnFileSession& t, const std::string& payload) { FileSessionSendMessage(t, payload); };
  transfer.OnFailure = [this](TMsnFileSession&, TMsnFileFailure why) {
    if (Running()) Notify(resources::LoadText(FailureText(why)), 0, nullptr, 0);
  };
}

// The test for state >= 0 skips the -1 of HostFileState.
void TMsnPluginMain::FileSessionStateChange(TMsnFileSession& transfer) {
  std::int32_t state = HostFileState(transfer.State);
  if (Running() && state >= 0) Info->SetFileSessionInt(transfer.FileSessionHandle, KivKey::FileState, state);
}

void TMsnPluginMain::FileSessionProgress(TMsnFileSession& transfer) {
  if (!Running()) return;
  Info->SetFileSessionInt(transfer.FileSessionHandle, KivKey::FileTransferred, transfer.Transferred);
  Info->SetFileSessionInt(transfer.FileSessionHandle, KivKey::FileSize, transfer.FileSize);
}

// With Session null the payload is dropped, which is how a transfer outlives its chat. Otherwise
// it takes the chat's usual way and may wait there for the switchboard.
void TMsnPluginMain::FileSessionSendMessage(TMsnFileSession& transfer, const std::string& payload) {
  if (transfer.Session) SendSessionMessage(*transfer.Session, platform::AnsiToUtf16(payload));
}
