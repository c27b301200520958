// The invitation half of a transfer: the INVITE, ACCEPT and CANCEL messages and the negotiation
// of who listens, up to the start of the data connection (MsnFileTransfer.cpp).
#include "filetransfer/MsnFileSession.h"

#include "config/Config.h"
#include "filetransfer/MsnFileSendThread.h"
#include "filetransfer/SafeFileName.h"
#include "framing/LogMask.h"
#include "platform/Resolver.h"
#include "platform/SecureRandom.h"
#include "support/Numbers.h"

namespace {

// The empty line at the end closes the MIME header; the fields that follow it are the message's
// body.
constexpr std::string_view InvitationHead =
    "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n\r\n";

std::string HeaderLine(std::string_view name, std::string_view value) {
  std::string line(name);
  line += ": ";
  line += value;
  line += "\r\n";
  return line;
}

// A fresh draw from 0 to 2147483646, each as likely as any other, in decimal: the auth cookie is
// the only proof a peer gives, so it comes from the system's cryptographic generator. "" when that
// gives nothing.
std::string NewCookie() {
  for (;;) {
    std::uint32_t word = 0;
    if (!platform::FillSecureRandom(&word, sizeof word)) return "";
    word &= 0x7FFFFFFF;
    if (word != 0x7FFFFFFF) return std::to_string(word);
  }
}

// A received "name=value" pair as it may be logged: the auth cookie is a credential.
std::string LoggedPair(const std::string& pair) {
  // AuthCookie=123 is logged as the name, the equals sign and the mask. The name matches in any
  // case, and a pair without an equals sign is logged whole.
  std::size_t equals = pair.find('=');
  if (equals != std::string::npos && SameTextIgnoringCase(std::string_view(pair).substr(0, equals), "AuthCookie"))
    return pair.substr(0, equals + 1) + std::string(MaskedText);
  return pair;
}

// A decimal number from 0 to the 32-bit maximum, read without wrapping.
std::optional<std::int32_t> DecimalSize(std::string_view text) {
  // The range is checked while the value still has 64 bits: 2147483648 is refused and does not
  // turn negative.
  std::optional<std::int64_t> value = ParseDecimal(text);
  if (!value || *value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

}  // namespace

TMsnFileSession::TMsnFileSession() {
  VersionReply_.SetInterval(VersionReplyDelayMs);
  Authentication_.SetInterval(AuthenticationWaitMs);
  Authentication_.OnTimer = [this] { RefuseClient("no USR with the auth cookie in time"); };
  ProgressCheck_.OnTimer = [this] { CheckProgress(); };
}

TMsnFileSession::~TMsnFileSession() {
  ReleasePortMapping();
  StopSending();
  FileIOClose();
  FreeSockets();
}

void TMsnFileSession::Log(std::string_view mark, std::string_view text) const {
  if (!OnLog) return;
  std::string line(mark);
  line += '\t';
  line += text;
  // The handler takes a transfer it may change, while Log is const so that const methods can log
  // too; hence the cast.
  OnLog(const_cast<TMsnFileSession&>(*this), line);
}

void TMsnFileSession::SetState(TMsnFileSessionState value) {
  if (value == State) return;
  State = value;
  // A transfer that has ended needs no port on the router any more.
  if (value == TMsnFileSessionState::PeerCancelled || value == TMsnFileSessionState::Cancelled ||
      value == TMsnFileSessionState::Completed || value == TMsnFileSessionState::Failed)
    ReleasePortMapping();
  if (OnStateChange) OnStateChange(*this);
}

void TMsnFileSession::NewInvitation() {
  ApplicationGuid = FileTransferGuid;
  Cookie = NewCookie();
}

void TMsnFileSession::NewAuthCookie() { AuthCookie = NewCookie(); }

void TMsnFileSession::TakeLocalAddress() {
  // An address that is already set is kept.
  if (IPAddress.empty()) IPAddress = platform::LocalIPv4Address();
}

void TMsnFileSession::TakeListeningAddress() {
  if (MsnConfig.UseLocalIP)
    TakeLocalAddress();
  else
    IPAddress = User.Profile.ClientIP.empty() ? RouterAddress_ : User.Profile.ClientIP;
  // Servers need not say where they see us: an address nobody could reach is worth less than ours.
  TakeLocalAddress();
}

// The second text is what the log shows, so that a caller can mask a secret in it. It must end in
// the empty line, as its last two characters are cut off.
void TMsnFileSession::SendInvitationMessage(const std::string& payload, std::string_view logged) {
  if (OnSendMessage) OnSendMessage(*this, payload);
  // The log shows the message without its closing empty line.
  Log("F>>", logged.substr(0, logged.size() - 2));
}

void TMsnFileSession::SendInvite() {
  IsSender = true;
  IsListener = !MsnConfig.ForceClient;
  NewInvitation();
  if (!Session || State != TMsnFileSessionState::New) return;
  if (Cookie.empty()) {
    Log("-", "Not offered: the system's random generator gave no cookie");
    SetState(TMsnFileSessionState::Failed);
    return;
  }
  std::string payload(InvitationHead);
  payload += HeaderLine("Application-Name", "File Transfer");
  payload += HeaderLine("Application-GUID", ApplicationGuid);
  payload += HeaderLine("Invitation-Command", "INVITE");
  payload += HeaderLine("Invitation-Cookie", Cookie);
  payload += HeaderLine("Application-File", FileName);
  payload += HeaderLine("Application-FileSize", std::to_string(FileSize));
  payload += HeaderLine("Connectivity", IsListener ? "U" : "N");
  payload += "\r\n";
  SendInvitationMessage(payload, payload);
  SetState(TMsnFileSessionState::Inviting);
}

void TMsnFileSession::Accept() {
  if (!Session || State != TMsnFileSessionState::Invited) return;
  SetState(TMsnFileSessionState::Accepting);
  SendAcceptMessage();
  // Sending may have ended the transfer, for example when listening failed, so the state is
  // checked again. Without connection data the start is left to HandleAccept, when the peer's
  // ACCEPT brings them.
  if (State == TMsnFileSessionState::Accepting && HasConnectionData()) StartDataConnection();
}

void TMsnFileSession::SendAcceptMessage() {
  // One ACCEPT of our own: two sides that each lack the other's address would otherwise answer
  // each other's for ever. One that waits for the router goes out with its answer.
  if (AcceptSent_ || AwaitingPortMapping_) return;
  Log("F>>", "SendAcceptMessage");
  if (!Session) return;
  if (IsListener) {
    // Asking the router, the address and port to announce follow its answer.
    bool askRouter = WantsPortMapping();
    if (!askRouter) TakeListeningAddress();
    if (AuthCookie.empty()) NewAuthCookie();
    // Listening starts before the port is announced, so that the port announced is the one
    // listened on. Without an address nobody could connect: the peer hears at once.
    if (!askRouter && !HasListeningAddress()) return;
    if (AuthCookie.empty()) {
      Log("-", "Not listening: the system's random generator gave no auth cookie");
      GiveUp(0, MsnCancelCode::Fail);
      return;
    }
    int code = 0;
    if (!Listen(code)) {
      GiveUp(code, MsnCancelCode::Fail);
      return;
    }
    if (askRouter) {
      AskPortMapping();
      return;
    }
  }
  SendAccept();
}

bool TMsnFileSession::HasListeningAddress() {
  if (!IPAddress.empty()) return true;
  Log("-", "No address to announce for listening");
  GiveUp(0, MsnCancelCode::Fail, TMsnFileFailure::NoAddress);
  return false;
}

bool TMsnFileSession::WantsPortMapping() const {
  if (!PortMappings || PortMappingAsked_ || !MsnConfig.UsePortMapping || MsnConfig.UseLocalIP) return false;
  std::optional<platform::IPv4Address> address = platform::ParseIPv4(User.Profile.ClientIP);
  return !address || (*address)[0] != 127;
}

void TMsnFileSession::AskPortMapping() {
  PortMappingAsked_ = true;
  AwaitingPortMapping_ = true;
  PortMappingId_ = PortMappings->Request(ServerSocket->ListeningPort(),
                                         [this](const TPortMappings::TAnswer& answer) { PortMappingAnswered(answer); });
}

void TMsnFileSession::PortMappingAnswered(const TPortMappings::TAnswer& answer) {
  AwaitingPortMapping_ = false;
  Log("-", answer.Note);
  if (answer.Mapped) {
    Port = answer.ExternalPort;
    RouterAddress_ = answer.ExternalAddress;
  }
  TakeListeningAddress();
  if (!HasListeningAddress()) return;
  SendAccept();
  if (State == TMsnFileSessionState::Accepting && HasConnectionData()) StartDataConnection();
}

void TMsnFileSession::ReleasePortMapping() {
  if (PortMappings) PortMappings->Release(PortMappingId_);
  PortMappingId_ = 0;
  AwaitingPortMapping_ = false;
}

void TMsnFileSession::DropPortMapping() {
  bool awaiting = AwaitingPortMapping_;
  ReleasePortMapping();
  if (awaiting) PortMappingAnswered({false, 0, "", "no port mapping: the account has signed out"});
}

void TMsnFileSession::SendAccept() {
  AcceptSent_ = true;
  std::string payload(InvitationHead);
  payload += HeaderLine("Invitation-Command", "ACCEPT");
  payload += HeaderLine("Invitation-Cookie", Cookie);
  payload += HeaderLine("Launch-Application", "FALSE");
  payload += HeaderLine("Request-Data", "IP-Address:");
  if (IsListener) {
    payload += HeaderLine("IP-Address", IPAddress);
    payload += HeaderLine("Port", std::to_string(Port));
    payload += HeaderLine("AuthCookie", AuthCookie);
  }
  bool senderConnects = IsSender != IsListener;
  payload += HeaderLine("Sender-Connect", senderConnects ? "TRUE" : "FALSE");
  payload += "\r\n";
  SendInvitationMessage(payload, MaskHeaderValue(payload, "AuthCookie"));
  Log("F>>", "IP-Address = " + IPAddress);
  Log("F>>", "Port = " + std::to_string(Port));
  Log("F>>", "AuthCookie = " + std::string(MaskedText));
}

void TMsnFileSession::SendCancelMessage(std::string_view code) {
  std::string payload(InvitationHead);
  payload += HeaderLine("Invitation-Command", "CANCEL");
  payload += HeaderLine("Invitation-Cookie", Cookie);
  payload += HeaderLine("Cancel-Code", code);
  payload += "\r\n";
  SendInvitationMessage(payload, payload);
}

void TMsnFileSession::Cancel(std::string_view code) {
  switch (State) {
    case TMsnFileSessionState::New:
    case TMsnFileSessionState::Inviting:
    case TMsnFileSessionState::Invited:
    case TMsnFileSessionState::Accepting:
    case TMsnFileSessionState::Opening:
    case TMsnFileSessionState::Waiting:
      // Without its chat no message can go out; the transfer ends all the same.
      if (Session && State != TMsnFileSessionState::New) SendCancelMessage(code);
      SetState(TMsnFileSessionState::Cancelled);
      // A cancelled transfer must not come alive when the peer connects after all.
      CloseTransfer();
      return;
    case TMsnFileSessionState::Negotiating:
    case TMsnFileSessionState::Receiving:
      SetState(TMsnFileSessionState::Failed);
      SendText("CCL\r\n");
      CloseTransfer();
      return;
    case TMsnFileSessionState::Sending:
      SetState(TMsnFileSessionState::Failed);
      CloseTransfer();
      return;
    default:
      return;
  }
}

void TMsnFileSession::HandleInvitation(const THeaderList& headers) {
  // Every field is logged, also for a command that is then ignored.
  for (const std::string& pair : headers.Lines()) Log("F<<", LoggedPair(pair));
  std::string command = headers.Value("Invitation-Command");
  if (command == "INVITE")
    HandleInvite(headers);
  else if (command == "ACCEPT")
    HandleAccept(headers);
  else if (command == "CANCEL")
    HandleCancel();
}

void TMsnFileSession::HandleInvite(const THeaderList& headers) {
  // A repeated INVITE is ignored, so it cannot change the name or size of a transfer under way.
  if (State != TMsnFileSessionState::New) return;
  IsSender = false;
  // A cookie set beforehand wins over the one in the message.
  if (std::string cookie = headers.Value("Invitation-Cookie"); !cookie.empty() && Cookie.empty()) Cookie = cookie;
  if (std::string guid = headers.Value("Application-GUID"); !guid.empty()) ApplicationGuid = guid;
  // The name is the peer's: it may not name a folder or a device here.
  if (std::string file = headers.Value("Application-File"); !file.empty()) FileName = SafeFileName(file);
  // A missing, malformed or too large size leaves FileSize as it was.
  if (auto size = DecimalSize(headers.Value("Application-FileSize"))) FileSize = *size;
  SetState(TMsnFileSessionState::Invited);
  if (OnProgress) OnProgress(*this);
  // This follows the change to Invited because Cancel does nothing for a new transfer. If both
  // sides refuse to listen, no connection can come about and the invitation is cancelled.
  if (headers.Value("Connectivity") == "N") {
    // The sender will not listen: this side must.
    if (MsnConfig.ForceClient)
      Cancel(MsnCancelCode::Timeout);
    else
      IsListener = true;
  }
}

void TMsnFileSession::HandleAccept(const THeaderList& headers) {
  if (State != TMsnFileSessionState::Inviting && State != TMsnFileSessionState::Accepting) return;
  if (std::string address = headers.Value("IP-Address"); !address.empty()) IPAddress = address;
  // Port 0, 65536 or text that is no number leaves the earlier port in place.
  if (auto port = DecimalSize(headers.Value("Port")); port && *port >= 1 && *port <= 65535) Port = *port;
  if (std::string cookie = headers.Value("AuthCookie"); !cookie.empty()) AuthCookie = cookie;
  bool senderConnects = headers.Value("Sender-Connect") == "TRUE";
  // TRUE means that the receiver listens. That contradicts this side when it is a sender that
  // listens (both true) or a receiver that does not (both false), so the transfer is cancelled.
  if (senderConnects && IsSender == IsListener) {
    Cancel(MsnCancelCode::Timeout);
    return;
  }
  // The peer gave no usable address, as when it expects this side to listen. This side then
  // answers with an ACCEPT of its own, which opens the port and announces it.
  if (!HasConnectionData()) {
    SetState(TMsnFileSessionState::Accepting);
    SendAcceptMessage();
    // A failed listen or a handler may have moved the transfer on; then no connection is started.
    if (State != TMsnFileSessionState::Accepting) return;
  }
  if (HasConnectionData()) StartDataConnection();
}

void TMsnFileSession::HandleCancel() {
  // A CANCEL counts only while the invitation is being settled; in other states it is ignored. No
  // answer is sent.
  if (State == TMsnFileSessionState::Inviting || State == TMsnFileSessionState::Invited ||
      State == TMsnFileSessionState::Accepting)
    SetState(TMsnFileSessionState::PeerCancelled);
}
