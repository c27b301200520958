// One file offered, sent or received through a chat: the invitation messages that travel in the
// chat session and settle who listens, then the file itself over a direct MSNFTP connection. The
// owner assigns the events right after creation and sends the invitation messages it is handed;
// an empty event is not raised, and no handler may free the transfer that raised it.
//
// Main thread only, except while sending: the sender thread (MsnFileSendThread.h) then reads the
// file through FileIO with FileHandle, writes on the data connection and stores Transferred. It is
// stopped and waited for before any of these is released, and its progress reaches OnProgress
// on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "contacts/MemberList.h"
#include "filetransfer/PortMappings.h"
#include "frame/KivFileIO.h"
#include "framing/Framing.h"
#include "platform/Socket.h"
#include "support/MsnUtils.h"
#include "support/ProxyClientSocket.h"
#include "support/SimpleTimer.h"

class TMsnSession;
class TMsnFileSendThread;

enum class TMsnFileSessionState : std::uint8_t {
  New = 0,
  Inviting = 1,
  PeerCancelled = 2,
  Invited = 3,
  Accepting = 4,
  Cancelled = 5,
  Opening = 6,
  Waiting = 7,
  Negotiating = 8,
  Receiving = 9,
  Sending = 10,
  Completed = 11,
  Failed = 12,
};

// Why a transfer gave up, for the owner to tell the user in words.
enum class TMsnFileFailure : std::uint8_t {
  NoAddress,          // a listener has no address to announce
  TimedOut,           // the data phase made no progress for TransferTimeout
  LargerThanOffered,  // the sender's FIL names more than the size accepted
};

// PeerCancelled, Cancelled, Completed and Failed: nothing changes a transfer any more.
inline bool IsFinal(TMsnFileSessionState state) {
  return state == TMsnFileSessionState::PeerCancelled || state == TMsnFileSessionState::Cancelled ||
         state == TMsnFileSessionState::Completed || state == TMsnFileSessionState::Failed;
}

// The application GUID of file transfer invitations, compared exactly.
inline constexpr std::string_view FileTransferGuid = "{5D3E02AB-6190-11d3-BBBB-00C04F795683}";

// Cancel-Code values.
namespace MsnCancelCode {
inline constexpr std::string_view Fail = "FAIL";
inline constexpr std::string_view Timeout = "FTTIMEOUT";
inline constexpr std::string_view OutbandCancel = "OUTBANDCANCEL";
inline constexpr std::string_view Reject = "REJECT";
inline constexpr std::string_view RejectNotInstalled = "REJECT_NOT_INSTALLED";
}  // namespace MsnCancelCode

class TMsnFileSession {
 public:
  using TEvent = std::function<void(TMsnFileSession& sender)>;

  static constexpr std::int32_t DefaultPort = 6891;
  // A listener whose port is taken tries the ports after it, this many in all.
  static constexpr int ListenAttempts = 32;
  // BYE codes of a receiver that has the whole file.
  static constexpr std::string_view ByeCompleted = "16777989";
  static constexpr std::string_view ByeCompletedAlso = "16777987";
  // How long the sender waits before answering VER, and at most between two looks at its stop
  // request while the connection takes no more bytes.
  static constexpr int VersionReplyDelayMs = 300;
  static constexpr int SendWaitMs = 100;
  // How long a listening sender gives a connection to show the auth cookie before it takes the
  // next one.
  static constexpr int AuthenticationWaitMs = 10000;
  // Connections a listening sender keeps waiting meanwhile, so that the peer is not turned away.
  static constexpr std::size_t WaitingConnections = 4;

  TMsnFileSession();
  // Stops the sender thread and waits for it, closes the file, then frees the sockets, which
  // end without any event.
  ~TMsnFileSession();
  TMsnFileSession(const TMsnFileSession&) = delete;
  TMsnFileSession& operator=(const TMsnFileSession&) = delete;

  TKivWord FileSessionHandle = 0;  // the host's handle; set by the owner, not read here
  TMsnSession* Session = nullptr;  // the chat the invitations travel in; not owned, only tested here
  std::string IPAddress;           // the peer's when this side connects, our own when it listens
  std::int32_t Port = DefaultPort;
  TMsnUser User;  // a copy of the chat's user; its sign-in name goes into USR
  TMsnFileSessionState State = TMsnFileSessionState::New;
  bool IsSender = false;
  bool IsListener = false;
  std::string Cookie;
  std::string ApplicationGuid;
  std::string FileName;  // without any folder
  std::int32_t FileSize = 0;
  std::atomic<std::int32_t> Transferred{0};  // written by the sender thread while sending
  std::string AuthCookie;
  std::unique_ptr<TProxyClientSocket> ClientSocket;      // when this side connects
  std::unique_ptr<platform::ServerSocket> ServerSocket;  // when this side listens

  TEvent OnStateChange;
  TEvent OnProgress;
  std::function<void(TMsnFileSession& sender, const std::string& line)> OnLog;
  std::function<void(TMsnFileSession& sender, std::uint8_t kind, std::int32_t code)> OnError;
  std::function<void(TMsnFileSession& sender, const std::string& payload)> OnSendMessage;
  // The transfer has failed for a reason that is no socket error (those come through OnError).
  std::function<void(TMsnFileSession& sender, TMsnFileFailure why)> OnFailure;

  std::string FileFolder;  // of the file being sent, ending with a path separator
  TKivWord FileHandle = 0;  // of the FileIO add-in, 0 when none
  std::int32_t BlockRemaining = 0;
  std::unique_ptr<TMsnFileSendThread> SendThread;
  TKivFileIO FileIO;  // the host's add-in; none by default, set by the owner
  // The router's port mappings; none by default (no router is asked), set by the owner.
  TPortMappings* PortMappings = nullptr;

  // --- Invitations ---------------------------------------------------------------------------
  void SetState(TMsnFileSessionState value);
  void NewInvitation();
  void NewAuthCookie();
  // Our host name's first IPv4 address into IPAddress, if that is still empty.
  void TakeLocalAddress();
  // The address a listener announces into IPAddress: with UseLocalIP our own, otherwise the one
  // under which the notification server sees this computer, or else the router's external
  // address from a port mapping; without either, our own after all. Empty when there is none.
  void TakeListeningAddress();
  // Offers the file; FileName, FileFolder and FileSize are set.
  void SendInvite();
  // The user accepts an offer received.
  void Accept();
  void Cancel(std::string_view code);
  void HandleInvitation(const THeaderList& headers);
  void SendAcceptMessage();

  // --- Data connection -----------------------------------------------------------------------
  void SetFileSize(std::int32_t value);
  void SetTransferred(std::int32_t value);
  bool FileIOCreate();
  bool FileIOOpen();
  std::int32_t FileIORead(void* buffer, std::int32_t size) const;
  void FileIOAppend(const void* bytes, std::int32_t count) const;
  void FileIOClose();
  void CreateSocket();
  void CreateClientSocket();
  void CreateServerSocket();
  void OpenSocket();
  // Stops the sender thread, closes the data connection (and the listening), then the file.
  void CloseTransfer();
  void FreeSockets();
  void SendText(std::string_view line);
  // Main thread: asks the sender thread to stop and waits for it; nothing when there is none.
  void StopSending();
  // The router's mapping for this transfer goes now (its account signs out); an ACCEPT still
  // waiting for the router's answer goes out without one.
  void DropPortMapping();

  // Sender thread: the bytes sent so far. OnProgress follows on the main thread; while one such
  // report waits there, later ones join it.
  void ReportSent(std::int32_t transferred);

 private:
  void Log(std::string_view mark, std::string_view text) const;
  void SendInvitationMessage(const std::string& payload, std::string_view logged);
  void SendCancelMessage(std::string_view code);
  void HandleInvite(const THeaderList& headers);
  void HandleAccept(const THeaderList& headers);
  void HandleCancel();
  // While the router is asked for a port mapping, the address and port are not yet settled.
  bool HasConnectionData() const { return !IPAddress.empty() && !AuthCookie.empty() && !AwaitingPortMapping_; }
  // What the peer's ACCEPT named can be dialled, and its auth cookie sent in a command line.
  bool PeerConnectionDataUsable() const;
  void SendAccept();
  // False, with the transfer given up, when the listener has no address to announce.
  bool HasListeningAddress();
  // A listener asks the router for its port once, unless the user wants the local address
  // announced or the address says that the server runs on this computer.
  bool WantsPortMapping() const;
  void AskPortMapping();
  void PortMappingAnswered(const TPortMappings::TAnswer& answer);
  void ReleasePortMapping();
  void StartDataConnection();
  // Listens on Port or the first free port after it, and takes that port. False when none can
  // be listened on; Code has the last failure.
  bool Listen(int& code);
  void Fail();
  // Ends the transfer as failed and closes what it opened. The peer is told where it can be (a
  // CANCEL with cancelCode while it still awaits a connection, CCL on the data connection); the
  // user by the socket error code, if not 0, or by why, if given.
  void GiveUp(int code, std::string_view cancelCode, std::optional<TMsnFileFailure> why = std::nullopt);
  // A listening sender's connection that has not shown the auth cookie yet.
  bool Unproven() const;
  // Closes such a connection; the listener takes the next one.
  void RefuseClient(std::string_view why);
  // Fails the unproven connection's way or the transfer's, whichever stands.
  void Reject(std::string_view why);
  // The transfer has moved: bytes or a connection from a peer we trust.
  void NoteProgress();
  void CheckProgress();
  platform::SocketConnection* DataConnection();

  void SocketConnecting();
  void SocketConnect();
  void SocketDisconnect();
  void SocketError(int& code);
  void SocketRead(platform::SocketConnection& connection);
  void ReadCommands(platform::SocketConnection& connection);
  void HandleReceiverCommand(const std::string& verb, const std::vector<std::string>& words);
  void HandleSenderCommand(const std::string& verb, const std::vector<std::string>& words);
  void HandleClosingCommand(const std::string& verb, const std::vector<std::string>& words);
  void ReplyVersion();
  void StartSending(platform::SocketConnection& connection);
  void ReceiveBlocks(platform::SocketConnection& connection);
  void ReceiveData(std::string_view bytes);

  std::string Commands_;  // command bytes received and not yet handled
  TFrameCursor CommandCursor_;
  std::string BlockRest_;  // a block header cut short by the end of a read
  std::string BlockData_;
  TSimpleTimer VersionReply_;
  TSimpleTimer Authentication_;  // a listening sender's wait for USR with the auth cookie
  TSimpleTimer ProgressCheck_;   // the data phase's time-out
  std::chrono::steady_clock::time_point LastProgress_;
  bool PeerAuthenticated_ = false;  // the sender's peer has sent USR with the auth cookie
  bool AcceptSent_ = false;
  std::uint32_t PortMappingId_ = 0;  // of PortMappings, while it holds a request or a mapping
  bool PortMappingAsked_ = false;
  bool AwaitingPortMapping_ = false;
  std::string RouterAddress_;  // the router's external address, where it told one with a mapping
  std::atomic<bool> ProgressPosted_{false};
  // Posted progress reports find out through this whether the transfer still exists.
  std::shared_ptr<int> Alive_ = std::make_shared<int>(0);
};
