// The host's chat and file services in a signed-in plug-in with the test host attached, with the
// servers' side of every chat: the host opens chats (Session Open), writes into them, invites
// contacts, tells of typing and closes them; the user offers files, and the host accepts, cancels
// and closes transfers (FileSession Open, Accept, Cancel, Close); the notification server answers
// the switchboard requests, in order or not, once or again, and rings for contacts who call; each
// switchboard answers the login, lets contacts join and leave, writes what it likes and hangs up.
// So chats run side by side: a contact who calls back while a chat with them is open takes its
// window over, with the messages and transfers still waiting in it; a chat closed or ended hands
// its transfers on.
// Input: a byte of settings (ChosenSettings.h); then steps to the end, each a byte whose low four
// bits say what happens and whose high four bits pick the chat (the host's sessions in order) or
// the switchboard (the chats' connections, 0 the latest), with what the step needs after it:
//   0  the host opens a chat with the contact the next byte picks (Bob, Carol or the account)
//   1  the notification server answers a switchboard request, the high bits' count from the latest
//   2  the notification server writes a block (16-bit length, then bytes)
//   3  the switchboard writes a block; "$C", "$A" and "$P" stand for what this side announced
//      last on it (Announced.h)
//   4  the switchboard lets the contact the next byte picks join, answering the login first
//   5  the contact the next byte picks leaves the switchboard
//   6  the host writes a message into the chat
//   7  the host invites the contact the next byte picks into the chat
//   8  the host tells the chat that the user is typing
//   9  the host closes the chat
//   10 the user offers a file of 64 times the next byte in bytes in the chat
//   11 the host's Accept, Cancel or Close (the high bits modulo 3) of the transfer the next byte
//      picks
//   12 the switchboard hangs up
//   13 time passes until the next timer falls due, and the threads run
//   14 the contact the next byte picks calls: the notification server's RNG
//   15 the platform's faults from now on are those the next byte calls for (FuzzPlatform.h)
// Properties: the host finds nothing wrong with any call or record of the plug-in; the client
// writes nothing but whole command lines of its own to the notification server and to every
// switchboard; no two chats of the plug-in show in one window, and each window a chat shows in
// is one the host holds; every message the host wrote goes out once at most; those of
// FileSessionChecks.h; every connection, listening socket and timer is closed once the account is
// gone, and every thread it started has ended.
#include <array>
#include <set>
#include <string>
#include <vector>

#include "HostRecords.h"
#include "config/Config.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/Announced.h"
#include "tests/fuzz/support/ChosenSettings.h"
#include "tests/fuzz/support/ClientLines.h"
#include "tests/fuzz/support/FileSessionChecks.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/OfferedFiles.h"
#include "tests/fuzz/support/SignedInPlugin.h"

namespace {

struct TContact {
  const char* SignInName;
  const char* Name;
};

constexpr std::array<TContact, 3> kContacts{
    {{"bob@example.com", "Bob"}, {"carol@example.com", "Carol"}, {"alice@example.com", "Alice"}}};
constexpr char kSwitchboard[] = "10.0.0.5:1863";
constexpr std::array<const char*, 3> kFileServices{
    {"Protocol/MSNP8/FileSession/Accept", "Protocol/MSNP8/FileSession/Cancel", "Protocol/MSNP8/FileSession/Close"}};
const kivhost::FontRecord kFont{u"MS UI Gothic", 128, 9, 0, -1, 0};

const TContact& Picked(std::uint8_t pick) { return kContacts[pick % kContacts.size()]; }

bool IsChat(const std::string& written) { return written.starts_with("USR ") || written.starts_with("ANS "); }

// Every message the host writes is told apart by a number between two marks.
std::string Marked(std::size_t number) { return "#" + std::to_string(number) + "#"; }

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The servers' side: the notification server and the switchboards of the chats.
class TServers {
 public:
  explicit TServers(fuzz::TSignedInPlugin& plugin) : Plugin_(plugin) {}

  void Notify(std::string_view text) { Plugin_.Server().Send(text, 1); }

  // The switchboard request back from the latest; nothing when there is none.
  void AnswerRequest(std::size_t back) {
    std::vector<std::string> written = Plugin_.Server().Written();
    if (written.empty()) return;
    std::vector<std::string> ids;
    const std::string& lines = written.back();
    for (std::size_t at = lines.find("XFR "); at != std::string::npos; at = lines.find("XFR ", at + 1))
      ids.push_back(lines.substr(at + 4, lines.find(' ', at + 4) - at - 4));
    if (ids.empty()) return;
    const std::string& id = ids[ids.size() - 1 - back % ids.size()];
    Notify("XFR " + id + " SB " + kSwitchboard + " CKI 17262740.1050826919." + id + "\r\n");
  }

  void Ring(const TContact& contact) {
    Notify("RNG " + std::to_string(++Rings_) + " " + kSwitchboard + " CKI 849102291.520491113 " +
           contact.SignInName + " " + contact.Name + "\r\n");
  }

  // The chat connection back from the latest, or -1.
  int Switchboard(std::size_t back) {
    std::vector<std::size_t> chats;
    const std::vector<std::string>& transcripts = Plugin_.Server().Transcripts();
    for (std::size_t peer = 0; peer < transcripts.size(); ++peer)
      if (IsChat(transcripts[peer])) chats.push_back(peer);
    return chats.empty() ? -1 : static_cast<int>(chats[chats.size() - 1 - back % chats.size()]);
  }

  void Write(std::size_t switchboard, std::string_view text) {
    fuzz::Deliver(switchboard, fuzz::WithAnnounced(text, Plugin_.Server().Transcripts()[switchboard]));
  }

  // The login answered as the switchboard answers it, once, then the contact joins.
  void Join(std::size_t switchboard, const TContact& contact) {
    std::string member = std::string(contact.SignInName) + " " + contact.Name + "\r\n";
    std::string text;
    if (LoggedIn_.insert(switchboard).second) {
      bool answering = Plugin_.Server().Transcripts()[switchboard].starts_with("ANS ");
      text = answering ? "IRO 0 1 1 " + member + "ANS 0 OK\r\n" : "USR 0 OK alice@example.com Alice\r\nJOI " + member;
    } else {
      text = "JOI " + member;
    }
    fuzz::Deliver(switchboard, text);
  }

  void RequireChatLines() {
    const std::vector<std::string>& transcripts = Plugin_.Server().Transcripts();
    for (std::size_t peer = 0; peer < transcripts.size(); ++peer)
      if (IsChat(transcripts[peer]))
        fuzz::RequireClientLines(transcripts[peer], fuzz::SwitchboardClient, fuzz::Dialled()[peer].Blocking);
  }

  // What the client wrote into every chat, one after the other.
  std::string Chats() {
    std::string chats;
    for (const std::string& written : Plugin_.Server().Transcripts())
      if (IsChat(written)) chats += written;
    return chats;
  }

 private:
  fuzz::TSignedInPlugin& Plugin_;
  std::set<std::size_t> LoggedIn_;
  int Rings_ = 0;
};

void RequireWindows(TMsnPluginMain& plugin, kivhost::KivHost& host) {
  std::set<std::uintptr_t> shown;
  for (int i = 0; i < plugin.Sessions.Count(); ++i) {
    std::uintptr_t handle = plugin.Sessions.Items(i).SessionHandle;
    if (handle == 0) continue;
    Require(shown.insert(handle).second, "no two chats show in one window");
    Require(host.Objects().Exists(kivhost::ObjectKind::Session, handle), "a chat shows in a window the host holds");
  }
}

std::uintptr_t PickedHandle(const std::vector<std::uintptr_t>& handles, std::uint8_t pick) {
  return handles.empty() ? 0 : handles[pick % handles.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput input(data, size);
  TMsnConfig settings;
  fuzz::ChooseSettings(settings, input.Byte());

  fuzz::TPlatformRun run;
  fuzz::TOfferedFiles offered;
  fuzz::TSignedInPlugin plugin(1, settings);
  kivhost::KivHost& host = plugin.Host();
  TServers servers(plugin);
  std::size_t messages = 0;

  while (!input.Rest().empty()) {
    std::uint8_t step = input.Byte();
    std::uint8_t pick = step >> 4;
    std::uintptr_t chat = PickedHandle(host.Sessions(), pick);
    int switchboard = servers.Switchboard(pick);
    switch (step & 15) {
      case 0: {
        kivhost::HostRecord request = kivhost::records::SessionOpen(Picked(input.Byte()).SignInName);
        host.CallService("Protocol/MSNP8/Session/Open", PickedHandle(host.Connections(), 0), request.Address());
        break;
      }
      case 1: servers.AnswerRequest(pick); break;
      case 2: servers.Notify(input.Block()); break;
      case 3: {
        std::string_view text = input.Block();
        if (switchboard >= 0) servers.Write(static_cast<std::size_t>(switchboard), text);
        break;
      }
      case 4: {
        const TContact& contact = Picked(input.Byte());
        if (switchboard >= 0) servers.Join(static_cast<std::size_t>(switchboard), contact);
        break;
      }
      case 5: {
        std::string bye = "BYE " + std::string(Picked(input.Byte()).SignInName) + "\r\n";
        if (switchboard >= 0) fuzz::Deliver(static_cast<std::size_t>(switchboard), bye);
        break;
      }
      case 6: {
        std::string text = "message " + Marked(++messages);
        kivhost::HostRecord message = kivhost::records::Message(std::u16string(text.begin(), text.end()), kFont);
        host.CallService("Protocol/MSNP8/Session/SendMessage", chat, message.Address());
        break;
      }
      case 7: {
        std::string contact = Picked(input.Byte()).SignInName;
        host.CallService("Protocol/MSNP8/Session/InviteMember", chat, reinterpret_cast<std::uintptr_t>(contact.c_str()));
        break;
      }
      case 8: host.CallService("Protocol/MSNP8/Session/BeginTyping", chat); break;
      case 9: host.CallService("Protocol/MSNP8/Session/Close", chat); break;
      case 10: {
        std::size_t bytes = std::size_t{input.Byte()} * 64;
        if (chat != 0) offered.Offer(host, chat, bytes);
        break;
      }
      case 11:
        host.CallService(kFileServices[pick % 3], PickedHandle(host.FileSessions(), input.Byte()));
        break;
      case 12:
        if (switchboard >= 0) fuzz::Hangup(static_cast<std::size_t>(switchboard));
        break;
      case 13:
        fuzz::TimePasses();
        fuzz::LetThreadsRun();
        break;
      case 14: servers.Ring(Picked(input.Byte())); break;
      case 15: fuzz::InjectFaults(input.Byte()); break;
    }
    fuzz::Settle();
    plugin.Server().Transcripts();  // read, so that no connection fills up
    RequireWindows(plugin.Plugin(), host);
    fuzz::RequireTransfersSettled(plugin.Plugin());
  }
  plugin.Server().Written();
  servers.RequireChatLines();
  std::string chats = servers.Chats();
  for (std::size_t number = 1; number <= messages; ++number)
    Require(Occurrences(chats, Marked(number)) <= 1, "every message goes out once at most");
  plugin.End();
  fuzz::RequireSoundFileSessions(host, offered.Paths());
  return 0;
}
