// A whole session of the plug-in with the test host attached: an account signed in, and then one
// byte stream from the input spread over every connection the plug-in has opened by then: the
// notification server's, the switchboards' that its RNG and XFR SB answers open, and the file
// transfers that invitations in the chats start (each offer accepted through the host when the
// option says so; this side never listens).
// Input: a byte that cuts the sign-in into arrivals; an option byte (bit 0: file offers are
// accepted, bit 1: every server hangs up at the end, bit 2: OpenWhenConnected, bit 3:
// NotifyTyping); then arrivals, each a byte naming its connection (modulo the connections dialled
// so far, in order), a length byte and that many bytes.
// Properties: the host finds nothing wrong with any call or record of the plug-in; the client
// writes nothing but whole command lines of its own to the notification server; every socket is
// closed once the account is gone.
#include <set>

#include "config/Config.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/SignedInPlugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::uint8_t cuts = input.Byte();
  std::uint8_t options = input.Byte();

  fuzz::TPlatformRun run;
  TMsnConfig settings;
  settings.OpenWhenConnected = options & 4;
  settings.NotifyTyping = options & 8;
  {
    fuzz::TSignedInPlugin plugin(cuts, settings);
    std::set<std::uintptr_t> accepted;
    while (!input.Rest().empty()) {
      std::size_t connection = input.Byte() % fuzz::Dialled().size();
      fuzz::Deliver(connection, input.Bytes(input.Byte()));
      if (!(options & 1)) continue;
      for (std::uintptr_t offer : plugin.Host().FileSessions())
        if (accepted.insert(offer).second) plugin.Host().CallService("Protocol/MSNP8/FileSession/Accept", offer);
    }
    if (options & 2)
      for (std::size_t peer = 0; peer < fuzz::Dialled().size(); ++peer) fuzz::Hangup(peer);
    plugin.Server().Written();
  }
  return 0;
}
