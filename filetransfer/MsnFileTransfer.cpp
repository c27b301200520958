// The data half of a transfer: the MSNFTP connection, its command exchange for either role, the
// blocks received, and the file through the host's FileIO add-in.
#include <algorithm>

#include "config/Config.h"
#include "config/ProxySettings.h"
#include "filetransfer/MsnFileSendThread.h"
#include "filetransfer/MsnFileSession.h"
#include "filetransfer/MsnftpFraming.h"
#include "framing/LogMask.h"
#include "platform/MainThread.h"
#include "platform/Resolver.h"
#include "support/MsnUtils.h"
#include "support/Numbers.h"

namespace {

// Reads at most this much per readable notification while receiving.
constexpr int ReceiveChunk = 8192;

const std::string& WordAt(const std::vector<std::string>& words, std::size_t index) {
  static const std::string none;
  return index < words.size() ? words[index] : none;
}

// A command line as it may be logged: the auth cookie of USR is a credential.
std::string LoggedCommand(std::string_view line) {
  return line.starts_with("USR ") ? MaskToken(line, 2) : std::string(line);
}

}  // namespace

// --- The file --------------------------------------------------------------------------------

void TMsnFileSession::SetFileSize(std::int32_t value) {
  FileSize = value;
  if (OnProgress) OnProgress(*this);
}

void TMsnFileSession::SetTransferred(std::int32_t value) {
  Transferred = value;
  if (OnProgress) OnProgress(*this);
}

bool TMsnFileSession::FileIOCreate() {
  FileHandle = FileIO.Create(FileName);
  if (!FileHandle) return false;
  BlockRemaining = 0;
  SetTransferred(0);
  return true;
}

bool TMsnFileSession::FileIOOpen() {
  FileHandle = FileIO.Open(FileFolder + FileName);
  if (!FileHandle) return false;
  BlockRemaining = 0;
  SetTransferred(0);
  return true;
}

std::int32_t TMsnFileSession::FileIORead(void* buffer, std::int32_t size) const {
  return FileHandle ? FileIO.Read(FileHandle, buffer, size) : 0;
}

void TMsnFileSession::FileIOAppend(const void* bytes, std::int32_t count) const {
  if (FileHandle) FileIO.Append(FileHandle, bytes, count);
}

void TMsnFileSession::FileIOClose() {
  if (!FileHandle) return;
  FileIO.Close(FileHandle);
  FileHandle = 0;
}

// --- The connection --------------------------------------------------------------------------

bool TMsnFileSession::PeerConnectionDataUsable() const {
  // What the peer names is dialled and sent on as it is: anything but a host's address, or a
  // cookie that could end the USR line early, is refused.
  std::optional<platform::IPv4Address> address = platform::ParseIPv4(IPAddress);
  bool multicast = address && ((*address)[0] & 0xF0) == 0xE0;
  return address && *address != platform::IPv4Address{0, 0, 0, 0} && !multicast && IsCommandToken(AuthCookie);
}

void TMsnFileSession::StartDataConnection() {
  if (!IsListener && !PeerConnectionDataUsable()) {
    Log("-", "Not connecting: the peer's address or auth cookie is unusable");
    GiveUp(0, MsnCancelCode::Fail);
    return;
  }
  SetState(TMsnFileSessionState::Opening);
  LastProgress_ = std::chrono::steady_clock::now();
  // Looked at four times within the time-out, at most once a second.
  ProgressCheck_.SetInterval(std::clamp(MsnConfig.TransferTimeout / 4, 10, 1000));
  ProgressCheck_.SetEnabled(true);
  CreateSocket();
  OpenSocket();
}

void TMsnFileSession::NoteProgress() {
  if (!Unproven()) LastProgress_ = std::chrono::steady_clock::now();
}

void TMsnFileSession::CheckProgress() {
  switch (State) {
    case TMsnFileSessionState::Opening:
    case TMsnFileSessionState::Waiting:
    case TMsnFileSessionState::Negotiating:
    case TMsnFileSessionState::Receiving:
    case TMsnFileSessionState::Sending:
      break;
    default:
      ProgressCheck_.SetEnabled(false);
      return;
  }
  auto still = std::chrono::steady_clock::now() - LastProgress_;
  if (still < std::chrono::milliseconds(MsnConfig.TransferTimeout)) return;
  Log("-", "No progress for " + std::to_string(MsnConfig.TransferTimeout) + " ms");
  GiveUp(0, MsnCancelCode::Timeout, TMsnFileFailure::TimedOut);
}

void TMsnFileSession::CreateSocket() {
  if (IsListener)
    CreateServerSocket();
  else
    CreateClientSocket();
}

void TMsnFileSession::CreateClientSocket() {
  if (ClientSocket) return;
  ClientSocket = std::make_unique<TProxyClientSocket>();
  ClientSocket->OnConnecting = [this](platform::SocketConnection&) { SocketConnecting(); };
  ClientSocket->OnConnect = [this](platform::SocketConnection&) { SocketConnect(); };
  ClientSocket->OnDisconnect = [this](platform::SocketConnection&) { SocketDisconnect(); };
  ClientSocket->OnRead = [this](platform::SocketConnection& connection) { SocketRead(connection); };
  ClientSocket->OnError = [this](platform::SocketConnection&, platform::SocketErrorPhase, int& code) {
    SocketError(code);
  };
  ApplyProxySettings(*ClientSocket);
  ClientSocket->Address = IPAddress;
  ClientSocket->Host.clear();
  ClientSocket->Port = static_cast<std::uint16_t>(Port);
}

void TMsnFileSession::CreateServerSocket() {
  if (ServerSocket) return;
  ServerSocket = std::make_unique<platform::ServerSocket>();
  ServerSocket->OnAccept = [this](platform::SocketConnection&) { SocketConnect(); };
  ServerSocket->OnClientDisconnect = [this](platform::SocketConnection&) { SocketDisconnect(); };
  ServerSocket->OnClientRead = [this](platform::SocketConnection& connection) { SocketRead(connection); };
  ServerSocket->OnClientError = [this](platform::SocketConnection&, platform::SocketErrorPhase, int& code) {
    SocketError(code);
  };
  ServerSocket->Port = static_cast<std::uint16_t>(Port);
  // A listening receiver takes the first connection as it comes: it has no cookie to check.
  if (IsSender) ServerSocket->MaxWaitingClients = WaitingConnections;
}

bool TMsnFileSession::Listen(int& code) {
  CreateServerSocket();
  if (ServerSocket->Listening()) return true;
  // Another transfer may hold the port: the ports after it are tried, quietly.
  auto reportError = std::move(ServerSocket->OnClientError);
  ServerSocket->OnClientError = [&code](platform::SocketConnection&, platform::SocketErrorPhase, int& failure) {
    code = failure;
    failure = 0;
  };
  for (int attempt = 0; attempt < ListenAttempts && Port + attempt <= 65535; ++attempt) {
    ServerSocket->Port = static_cast<std::uint16_t>(Port + attempt);
    if (ServerSocket->Open()) break;
    if (code != platform::SocketErrorAddressInUse) break;
  }
  ServerSocket->OnClientError = std::move(reportError);
  if (!ServerSocket->Listening()) return false;
  Port = ServerSocket->ListeningPort();
  return true;
}

void TMsnFileSession::OpenSocket() {
  if (!IsListener) {
    ClientSocket->Open();
    return;
  }
  int code = 0;
  if (!Listen(code)) {
    GiveUp(code, MsnCancelCode::Fail);
    return;
  }
  SocketConnecting();
}

platform::SocketConnection* TMsnFileSession::DataConnection() {
  if (IsListener) return ServerSocket ? &ServerSocket->Socket() : nullptr;
  return ClientSocket ? &ClientSocket->Socket() : nullptr;
}

void TMsnFileSession::SendText(std::string_view line) {
  platform::SocketConnection* connection = DataConnection();
  if (connection && connection->SendText(line)) Log("F>>", LoggedCommand(line));
}

void TMsnFileSession::StopSending() { SendThread.reset(); }

void TMsnFileSession::CloseTransfer() {
  StopSending();
  VersionReply_.SetEnabled(false);
  Authentication_.SetEnabled(false);
  ProgressCheck_.SetEnabled(false);
  if (ServerSocket) ServerSocket->Close();
  if (ClientSocket) ClientSocket->Close();
  FileIOClose();
}

void TMsnFileSession::FreeSockets() {
  ServerSocket.reset();
  ClientSocket.reset();
}

void TMsnFileSession::Fail() {
  SetState(TMsnFileSessionState::Failed);
  CloseTransfer();
}

void TMsnFileSession::GiveUp(int code, std::string_view cancelCode, std::optional<TMsnFileFailure> why) {
  if (IsFinal(State)) return;
  bool connected = State == TMsnFileSessionState::Negotiating || State == TMsnFileSessionState::Receiving ||
                   State == TMsnFileSessionState::Sending;
  // A peer that never connected awaits the connection still; one that did hears on it.
  if (!connected || Unproven()) {
    if (Session) SendCancelMessage(cancelCode);
  } else if (State != TMsnFileSessionState::Sending) {
    SendText("CCL\r\n");
  }
  if (code != 0) {
    Log("-", "Socket Error #" + std::to_string(code));
    if (OnError) OnError(*this, 1, code);
  }
  if (why && OnFailure) OnFailure(*this, *why);
  Fail();
}

bool TMsnFileSession::Unproven() const {
  return IsSender && IsListener && State == TMsnFileSessionState::Negotiating && !PeerAuthenticated_;
}

void TMsnFileSession::RefuseClient(std::string_view why) {
  Log("-", "Refused the connection: " + std::string(why));
  Authentication_.SetEnabled(false);
  VersionReply_.SetEnabled(false);
  Commands_.clear();
  CommandCursor_.Reset();
  SetState(TMsnFileSessionState::Waiting);
  ServerSocket->TakeNextClient();
}

void TMsnFileSession::Reject(std::string_view why) {
  if (Unproven())
    RefuseClient(why);
  else
    Fail();
}

// --- Socket events ---------------------------------------------------------------------------

void TMsnFileSession::SocketConnecting() {
  Log("-", "Connecting");
  SetState(TMsnFileSessionState::Waiting);
}

void TMsnFileSession::SocketConnect() {
  Log("-", "Connect");
  SetState(TMsnFileSessionState::Negotiating);
  Commands_.clear();
  CommandCursor_.Reset();
  PeerAuthenticated_ = false;
  // Whoever connects to a listening sender is let in only with the auth cookie: until then the
  // listener keeps listening, and takes the next connection should this one fail to show it.
  if (Unproven()) Authentication_.SetEnabled(true);
  NoteProgress();
  if (!IsSender) SendText("VER MSNFTP\r\n");
}

void TMsnFileSession::SocketDisconnect() {
  if (Unproven()) {
    RefuseClient("it hung up");
    return;
  }
  // The sender thread may be reading the file: it ends before the file is closed. A listener
  // stops listening: nobody else may connect in the peer's place.
  CloseTransfer();
  Log("-", "Disconnect");
  if (State != TMsnFileSessionState::Completed && State != TMsnFileSessionState::Failed)
    SetState(TMsnFileSessionState::Failed);
}

void TMsnFileSession::SocketError(int& code) {
  Log("-", "Socket Error #" + std::to_string(code));
  // An unproven connection's failure is none of the user's: its end refuses it.
  bool unproven = Unproven();
  if (!unproven && OnError) OnError(*this, 1, code);
  code = 0;
  if (unproven) return;
  if (State != TMsnFileSessionState::New && State != TMsnFileSessionState::Completed &&
      State != TMsnFileSessionState::Failed)
    SetState(TMsnFileSessionState::Failed);
}

void TMsnFileSession::SocketRead(platform::SocketConnection& connection) {
  Log("F<<", "SocketRead");
  NoteProgress();
  switch (State) {
    case TMsnFileSessionState::Negotiating:
    case TMsnFileSessionState::Sending:
      ReadCommands(connection);
      return;
    case TMsnFileSessionState::Receiving:
      ReceiveBlocks(connection);
      return;
    default:
      return;  // the bytes stay unread
  }
}

// --- Commands --------------------------------------------------------------------------------

void TMsnFileSession::ReadCommands(platform::SocketConnection& connection) {
  Log("F<<", "ReceiveText");
  Commands_ += connection.ReceiveText();
  std::string_view line;
  for (;;) {
    TMsnftpLine read = ReadCommandLine(Commands_, CommandCursor_, line);
    if (read == TMsnftpLine::NeedMore) break;
    if (read == TMsnftpLine::Malformed) {
      Log("-", "Malformed command");
      Reject("a malformed command");
      break;
    }
    std::string command(TrimSpacesAndControls(line));
    Log("F<<", LoggedCommand(command));
    std::vector<std::string> words = SplitTokens(command, " ");
    const std::string& verb = WordAt(words, 0);
    if (State == TMsnFileSessionState::Sending)
      HandleClosingCommand(verb, words);
    else if (IsSender)
      HandleSenderCommand(verb, words);
    else
      HandleReceiverCommand(verb, words);
    if (State == TMsnFileSessionState::Receiving) {
      // Blocks follow the commands at once.
      std::string blocks = Commands_.substr(CommandCursor_.Start);
      Commands_.clear();
      CommandCursor_.Reset();
      if (!blocks.empty()) ReceiveData(blocks);
      return;
    }
    if (State != TMsnFileSessionState::Negotiating && State != TMsnFileSessionState::Sending) break;
  }
  if (State != TMsnFileSessionState::Negotiating && State != TMsnFileSessionState::Sending) {
    Commands_.clear();
    CommandCursor_.Reset();
    return;
  }
  Commands_.erase(0, CommandCursor_.Start);
  CommandCursor_.Rebase(CommandCursor_.Start);
}

void TMsnFileSession::HandleReceiverCommand(const std::string& verb, const std::vector<std::string>& words) {
  if (verb == "VER") {
    if (WordAt(words, 1) == "MSNFTP")
      SendText("USR " + User.SignInName() + " " + AuthCookie + "\r\n");
    else
      Fail();
  } else if (verb == "FIL") {
    // The size is the sender's word: read in 64 bits, and a file of 2 GiB or more is refused.
    std::optional<std::int64_t> size = ParseDecimal(WordAt(words, 1));
    if (!size || *size > INT32_MAX) {
      Cancel(MsnCancelCode::Fail);
      return;
    }
    // The user took the file at the size offered, not a larger one.
    if (*size > FileSize) {
      Log("-", "FIL " + std::to_string(*size) + " is more than the " + std::to_string(FileSize) + " bytes accepted");
      GiveUp(0, MsnCancelCode::Fail, TMsnFileFailure::LargerThanOffered);
      return;
    }
    FileSize = static_cast<std::int32_t>(*size);
    // The file is made before TFR: one that cannot be made is refused before any data flows, so
    // that the CCL reaches a sender that is not yet writing.
    if (!FileIOCreate()) {
      Cancel(MsnCancelCode::Fail);
      return;
    }
    SendText("TFR\r\n");
    SetState(TMsnFileSessionState::Receiving);
    if (OnProgress) OnProgress(*this);
  }
}

void TMsnFileSession::HandleSenderCommand(const std::string& verb, const std::vector<std::string>& words) {
  if (verb == "VER") {
    bool msnftp = std::any_of(words.begin(), words.end(),
                              [](const std::string& word) { return SameTextIgnoringCase(word, "MSNFTP"); });
    if (!msnftp) {
      Reject("VER without MSNFTP");
      return;
    }
    VersionReply_.OnTimer = [this] { ReplyVersion(); };
    VersionReply_.SetEnabled(true);
  } else if (verb == "USR") {
    // A receiver that did not wait for our VER still gets it before FIL.
    if (VersionReply_.Enabled()) ReplyVersion();
    if (WordAt(words, 2) == AuthCookie) {
      PeerAuthenticated_ = true;
      Authentication_.SetEnabled(false);
      NoteProgress();
      SendText("FIL " + std::to_string(FileSize) + "\r\n");
    } else {
      Reject("USR with another auth cookie");
    }
  } else if (verb == "TFR") {
    // The file goes only to the peer that has shown the auth cookie.
    if (!PeerAuthenticated_) {
      Reject("TFR before USR");
      return;
    }
    if (platform::SocketConnection* connection = DataConnection()) StartSending(*connection);
  }
}

void TMsnFileSession::ReplyVersion() {
  VersionReply_.SetEnabled(false);
  if (State == TMsnFileSessionState::Negotiating) SendText("VER MSNFTP\r\n");
}

void TMsnFileSession::StartSending(platform::SocketConnection& connection) {
  // Opened here rather than on the thread, so that a file that cannot be read fails the
  // transfer instead of sending an empty one.
  if (!FileIOOpen()) {
    Log("-", "Cannot open " + FileFolder + FileName);
    Fail();
    return;
  }
  SetState(TMsnFileSessionState::Sending);
  SendThread = std::make_unique<TMsnFileSendThread>(*this, connection);
}

void TMsnFileSession::HandleClosingCommand(const std::string& verb, const std::vector<std::string>& words) {
  if (verb == "BYE") {
    const std::string& code = WordAt(words, 1);
    SetState(code == ByeCompleted || code == ByeCompletedAlso ? TMsnFileSessionState::Completed
                                                              : TMsnFileSessionState::Failed);
    CloseTransfer();
  } else if (verb == "CCL") {
    SetState(TMsnFileSessionState::Failed);
    CloseTransfer();
  }
}

void TMsnFileSession::ReportSent(std::int32_t transferred) {
  Transferred = transferred;
  if (ProgressPosted_.exchange(true)) return;
  platform::PostToMainThread([this, alive = std::weak_ptr<int>(Alive_)] {
    if (alive.expired()) return;
    // Cleared before Transferred is read, so that a later store is reported by a later post.
    ProgressPosted_ = false;
    NoteProgress();
    if (OnProgress) OnProgress(*this);
  });
}

// --- Blocks ----------------------------------------------------------------------------------

void TMsnFileSession::ReceiveBlocks(platform::SocketConnection& connection) {
  char buffer[MsnftpBlockHeader + ReceiveChunk];
  std::size_t kept = BlockRest_.size();
  std::copy(BlockRest_.begin(), BlockRest_.end(), buffer);
  int count = connection.ReceiveBuffer(buffer + kept, ReceiveChunk);
  if (count <= 0) return;
  ReceiveData(std::string_view(buffer, kept + static_cast<std::size_t>(count)));
}

void TMsnFileSession::ReceiveData(std::string_view bytes) {
  BlockData_.clear();
  TBlockScan scan = ScanBlocks(bytes, BlockRemaining, BlockData_);
  BlockRest_.assign(scan.EndOfData ? std::string_view() : bytes.substr(scan.Consumed));
  // Bytes past the size announced are no part of the file.
  std::size_t room = static_cast<std::size_t>(std::max(0, FileSize - Transferred.load()));
  if (BlockData_.size() > room) BlockData_.resize(room);
  auto count = static_cast<std::int32_t>(BlockData_.size());
  FileIOAppend(BlockData_.data(), count);
  SetTransferred(Transferred + count);
  if (scan.EndOfData || Transferred >= FileSize) {
    SetState(TMsnFileSessionState::Completed);
    SendText("BYE " + std::string(ByeCompleted) + "\r\n");
    CloseTransfer();
  }
}
