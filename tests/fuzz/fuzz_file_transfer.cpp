// File transfers in a chat of a signed-in plug-in with the test host attached, in either role and
// with either side listening: the contact's invitation messages (INVITE, ACCEPT and CANCEL with
// any headers), the host's Accept, Cancel and Close, and the peer's side of each MSNFTP
// connection: its commands and blocks, split or joined anywhere, its hang-up, the contact dialling
// in to the port announced, time passing (the sender's pause before VER) and the sender threads
// running.
// Input: an option byte (bit 0: this side never listens; bits 1 to 6: how many ports from 6891 on
// another program holds; bit 7: the sender threads get no time of their own, only step 12 and
// what the steps happen to leave them, instead of running after every step until they have sent
// what they can); then steps to the end, each a byte whose low four bits say what
// happens and whose high four bits pick a data connection for steps 2, 3 and 8 (0 the latest, 1
// the one before, ...), with what the step needs after it:
//   0  the user offers a file of 64 times the next byte in bytes in the chat
//   1  the contact sends an invitation message whose body is a block (16-bit length, then bytes)
//   2  the peer writes a block of text on the data connection
//   3  the peer writes a block of bytes on the data connection, as they are
//   4  the contact dials in to the port this side announced last (6891 before any)
//   5, 6, 7  the host's Accept, Cancel or Close for the file session that the next byte picks
//   8  the peer of the data connection hangs up
//   9  time passes until the next timer falls due (FuzzPlatform.h)
//   10 the contact leaves the chat; 11 the switchboard hangs up
//   12 the sender threads run until they have sent what they can
//   13 the user changes the settings to those the next byte chooses (ChosenSettings.h)
//   14 the platform's faults from now on are those the next byte calls for (FuzzPlatform.h)
//   15 does nothing
// In the text of steps 1 and 2, "$C", "$A" and "$P" stand for what this side announced last in
// the chat (Announced.h).
// Properties: the host finds nothing wrong with any call or record (a FileIO handle that is not
// open, a file name with a folder part to be created); those of FileSessionChecks.h, no transfer
// left opening after any step among them; the transfers write only what MsnftpClient.h allows; a
// transfer that waits on the port it announced takes the connection made there; every connection,
// listening socket and timer is closed once the account is gone, and every sender thread has ended.
#include <string>
#include <vector>

#include "config/Config.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/Announced.h"
#include "tests/fuzz/support/ChosenSettings.h"
#include "tests/fuzz/support/FileSessionChecks.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/MsnftpClient.h"
#include "tests/fuzz/support/OfferedFiles.h"
#include "tests/fuzz/support/SignedInPlugin.h"

namespace {

constexpr char kProfile[] =
    "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsprofile; charset=UTF-8\r\nClientIP: 192.0.2.1\r\n\r\n";
constexpr char kRing[] = "RNG 11752013 10.0.0.5:1863 CKI 849102291.520491113 bob@example.com Bob\r\n";
constexpr char kContactJoins[] = "IRO 0 1 1 bob@example.com Bob\r\nANS 0 OK\r\n";
constexpr char kInvitationHead[] = "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n\r\n";

std::string Msg(const std::string& sender, const std::string& payload) {
  return "MSG " + sender + " " + sender + " " + std::to_string(payload.size()) + "\r\n" + payload;
}

// The contact's side: the chat, opened by the contact, and the peers of the data connections,
// which are all those made after the chat's.
class TContact {
 public:
  explicit TContact(fuzz::TSignedInPlugin& plugin) : Plugin_(plugin) {
    plugin.Server().Send(Msg("Hotmail", kProfile) + kRing, 0);
    Chat_ = fuzz::Dialled().size() - 1;
    fuzz::Deliver(Chat_, kContactJoins);
  }

  std::size_t Chat() const { return Chat_; }

  // The input's text, with what this side announced in the chat (Announced.h).
  std::string Substituted(std::string_view text) { return fuzz::WithAnnounced(text, Transcript(Chat_)); }
  std::uint16_t AnnouncedPort() { return fuzz::AnnouncedPort(Transcript(Chat_)); }

  void Invite(std::string_view body) {
    fuzz::Deliver(Chat_, Msg("bob@example.com", kInvitationHead + Substituted(body)));
  }

  // The data connection back from the latest, or -1.
  int DataConnection(std::size_t back) const {
    std::size_t count = fuzz::Dialled().size() - Chat_ - 1;
    return count == 0 ? -1 : static_cast<int>(fuzz::Dialled().size() - 1 - back % count);
  }

  void RequireDataTranscripts() {
    const std::vector<std::string>& written = Plugin_.Server().Transcripts();
    for (std::size_t peer = Chat_ + 1; peer < written.size(); ++peer)
      fuzz::RequireMsnftpClient(written[peer], fuzz::Dialled()[peer].Blocking);
  }

 private:
  const std::string& Transcript(std::size_t peer) { return Plugin_.Server().Transcripts()[peer]; }

  fuzz::TSignedInPlugin& Plugin_;
  std::size_t Chat_ = 0;
};

// The host's file session that pick names, or 0.
std::uintptr_t PickedFileSession(kivhost::KivHost& host, std::uint8_t pick) {
  std::vector<std::uintptr_t> handles = host.FileSessions();
  return handles.empty() ? 0 : handles[pick % handles.size()];
}

void DialIn(TContact& contact, const TMsnPluginMain& plugin) {
  std::uint16_t port = contact.AnnouncedPort();
  if (fuzz::DialIn(port) >= 0) return;
  for (int i = 0; i < plugin.FileSessions.Count(); ++i) {
    const TMsnFileSession& transfer = plugin.FileSessions.Items(i);
    Require(!(transfer.IsListener && transfer.State == TMsnFileSessionState::Waiting && transfer.Port == port),
            "a transfer waiting for its peer listens on the port it announced");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::uint8_t options = input.Byte();

  fuzz::TPlatformRun run;
  fuzz::HoldPorts(TMsnFileSession::DefaultPort, options >> 1 & 63);
  TMsnConfig settings;
  settings.ForceClient = options & 1;
  fuzz::TOfferedFiles offered;
  fuzz::TSignedInPlugin plugin(0, settings);
  kivhost::KivHost& host = plugin.Host();
  TContact contact(plugin);
  std::vector<std::uintptr_t> chats = host.Sessions();
  Require(chats.size() == 1, "the contact's chat is open");

  while (!input.Rest().empty()) {
    std::uint8_t step = input.Byte();
    int connection = contact.DataConnection(step >> 4);
    switch (step & 15) {
      case 0: offered.Offer(host, chats[0], std::size_t{input.Byte()} * 64); break;
      case 1: contact.Invite(input.Block()); break;
      case 2: {
        std::string text = contact.Substituted(input.Block());
        if (connection >= 0) fuzz::Deliver(static_cast<std::size_t>(connection), text);
        break;
      }
      case 3: {
        std::string_view bytes = input.Block();
        if (connection >= 0) fuzz::Deliver(static_cast<std::size_t>(connection), bytes);
        break;
      }
      case 4: DialIn(contact, plugin.Plugin()); break;
      case 5: host.CallService("Protocol/MSNP8/FileSession/Accept", PickedFileSession(host, input.Byte())); break;
      case 6: host.CallService("Protocol/MSNP8/FileSession/Cancel", PickedFileSession(host, input.Byte())); break;
      case 7: host.CallService("Protocol/MSNP8/FileSession/Close", PickedFileSession(host, input.Byte())); break;
      case 8:
        if (connection >= 0) fuzz::Hangup(static_cast<std::size_t>(connection));
        break;
      case 9: fuzz::TimePasses(); break;
      case 10: fuzz::Deliver(contact.Chat(), "BYE bob@example.com\r\n"); break;
      case 11: fuzz::Hangup(contact.Chat()); break;
      case 12: fuzz::LetThreadsRun(); break;
      case 13: fuzz::ChooseSettings(MsnConfig, input.Byte()); break;
      case 14: fuzz::InjectFaults(input.Byte()); break;
      default: break;
    }
    if (!(options & 128)) fuzz::LetThreadsRun();
    plugin.Server().Transcripts();  // read, so that no connection fills up
    fuzz::RequireTransfersSettled(plugin.Plugin());
  }
  plugin.Server().Written();
  plugin.End();
  contact.RequireDataTranscripts();
  fuzz::RequireSoundFileSessions(host, offered.Paths());
  return 0;
}
