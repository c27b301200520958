// A whole session of the plug-in with the test host attached: an account signed in, and then one
// byte stream from the input spread over every connection the plug-in has by then: the
// notification server's, the switchboards' that its RNG and XFR SB answers open, and the file
// transfers' data connections, those it dials and, when it may listen, those that a contact
// makes to each of its listeners as soon as it listens. When the options say so, every offer is
// accepted through the host and the user offers a file in every chat that the host shows.
// In the arrivals, "$C", "$A" and "$P" stand for what this side announced last in the chats
// (Announced.h).
// Input: a byte that cuts the sign-in into arrivals; an option byte (bit 0: file offers are
// accepted, bit 1: every server hangs up at the end, bit 2: the user offers a file in every chat,
// bit 3: time passes after every arrival, so that timers fall due, bit 4: the sender threads get
// no time of their own, instead of running after every arrival until they have sent what they
// can); a byte of settings (ChosenSettings.h) and one of platform faults (FuzzPlatform.h), in
// force after the sign-in; then arrivals, each a byte naming its connection (modulo the
// connections so far, in order), a length byte and that many bytes.
// Properties: the host finds nothing wrong with any call or record of the plug-in; the client
// writes nothing but whole command lines of its own to the notification server; those of
// FileSessionChecks.h, no transfer left opening after any arrival among them; the data
// connections carry only what MsnftpClient.h allows; every connection, listening socket and timer
// is closed once the account is gone, and every sender thread has ended.
#include <set>

#include "config/Config.h"
#include "tests/fuzz/support/Announced.h"
#include "tests/fuzz/support/ChosenSettings.h"
#include "tests/fuzz/support/FileSessionChecks.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/MsnftpClient.h"
#include "tests/fuzz/support/OfferedFiles.h"
#include "tests/fuzz/support/SignedInPlugin.h"

namespace {

constexpr std::size_t kOfferedSize = 3000;

// Notification connections begin with the client's VER, switchboards with its USR or ANS; the
// rest are file transfers.
bool IsChat(const std::string& written) { return written.starts_with("USR ") || written.starts_with("ANS "); }

bool IsDataConnection(const std::string& written) { return !written.starts_with("VER 0 ") && !IsChat(written); }

// What the client wrote into every chat, one after the other.
std::string Chats(const std::vector<std::string>& transcripts) {
  std::string chats;
  for (const std::string& written : transcripts)
    if (IsChat(written)) chats += written;
  return chats;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::uint8_t cuts = input.Byte();
  std::uint8_t options = input.Byte();
  std::uint8_t choice = input.Byte();
  std::uint8_t faults = input.Byte();

  fuzz::TPlatformRun run;
  TMsnConfig settings;
  fuzz::ChooseSettings(settings, choice);
  fuzz::TOfferedFiles offered;
  fuzz::TSignedInPlugin plugin(cuts, settings);
  fuzz::InjectFaults(faults);
  kivhost::KivHost& host = plugin.Host();
  std::set<std::uintptr_t> accepted, offeredIn;
  std::size_t listenersReached = 0;
  while (!input.Rest().empty()) {
    std::size_t connection = input.Byte() % fuzz::Dialled().size();
    fuzz::Deliver(connection, fuzz::WithAnnounced(input.Bytes(input.Byte()), Chats(plugin.Server().Transcripts())));
    if (options & 8) fuzz::TimePasses();
    if (!(options & 16)) fuzz::LetThreadsRun();
    if (options & 1)
      for (std::uintptr_t offer : host.FileSessions())
        if (accepted.insert(offer).second) host.CallService("Protocol/MSNP8/FileSession/Accept", offer);
    if (options & 4)
      for (std::uintptr_t chat : host.Sessions())
        if (offeredIn.insert(chat).second) offered.Offer(host, chat, kOfferedSize);
    for (std::vector<fuzz::TListening> listeners = fuzz::Listeners(); listenersReached < listeners.size();)
      if (const fuzz::TListening& listener = listeners[listenersReached++]; listener.Open) fuzz::DialIn(listener.Port);
    plugin.Server().Transcripts();  // read, so that no connection fills up
    fuzz::RequireTransfersSettled(plugin.Plugin());
  }
  if (options & 2)
    for (std::size_t peer = 0; peer < fuzz::Dialled().size(); ++peer) fuzz::Hangup(peer);
  plugin.Server().Written();
  plugin.End();
  const std::vector<std::string>& transcripts = plugin.Server().Transcripts();
  for (std::size_t peer = 0; peer < transcripts.size(); ++peer)
    if (IsDataConnection(transcripts[peer])) fuzz::RequireMsnftpClient(transcripts[peer], fuzz::Dialled()[peer].Blocking);
  fuzz::RequireSoundFileSessions(host, offered.Paths());
  return 0;
}
