// One chat on a switchboard: a TMsnSession logs in (USR, or ANS answering an invitation) and meets
// the switchboard's bytes from the input, cut into arrivals: the answers to its login and CALs,
// the members' IRO, JOI and BYE, their MSG payloads, error codes, and perhaps the hang-up. The user
// writes into the chat and invites someone, before the login and after what the stream brought.
// Input: a byte that cuts the stream into arrivals; an option byte (bit 0: the session answers an
// invitation, bit 1: a message and an invitation wait before the login, bit 2: the server hangs up
// at the end); a byte of platform faults (FuzzPlatform.h: the connect refused, writes that block);
// the stream.
// Properties: the session writes nothing but whole command lines of its own, each MSG followed by
// exactly the payload it announces and none longer than one MSG may carry; a member leaves only
// after joining; every socket is closed once the session is gone.
#include <map>
#include <string>

#include "config/Config.h"
#include "switchboard/MsnSession.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/ClientLines.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/FuzzPlatform.h"

namespace {

// A message longer than one MSG carries: it goes out as several.
const std::u16string kLongMessage = std::u16string(900, u'\u3042') + u" end";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::uint8_t cuts = input.Byte();
  std::uint8_t options = input.Byte();
  std::uint8_t faults = input.Byte();
  std::string_view stream = input.Rest();

  fuzz::TPlatformRun run;
  fuzz::InjectFaults(faults);
  MsnConfig = TMsnConfig();
  std::string written;
  {
    TMsnSession session;
    std::map<std::string, int> joined;
    session.OnMemberJoin = [&](TMsnSession&, TMsnMember& member) { ++joined[member.SignInName()]; };
    session.OnMemberLeave = [&](TMsnSession&, TMsnMember& member) {
      Require(--joined[member.SignInName()] >= 0, "a member leaves only after joining");
    };
    session.User.SetSignInName("alice@example.com");
    if (options & 2) {
      session.SendMsg(u"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + kLongMessage);
      session.Invite("carol@example.com");
    }
    session.ConnectSwitchboard("10.0.0.5", 1863, "alice@example.com", "17262740.1050826919.32308",
                               (options & 1) ? "11752013" : "");
    fuzz::Settle();
    fuzz::TArrivals arrivals(stream, cuts);
    for (std::string_view arrival; !fuzz::Dialled().empty() && arrivals.Next(arrival);) {
      fuzz::Deliver(fuzz::Dialled().size() - 1, arrival);
      written += fuzz::Take(fuzz::Dialled().size() - 1);
    }
    session.SendMsg(u"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nhello");
    session.Invite("dave@example.com");
    if ((options & 4) && !fuzz::Dialled().empty()) fuzz::Hangup(fuzz::Dialled().size() - 1);
    fuzz::Settle();
    for (std::size_t peer = 0; peer < fuzz::Dialled().size(); ++peer) written += fuzz::Take(peer);
  }
  // The session dials once.
  fuzz::RequireClientLines(written, fuzz::SwitchboardClient, !fuzz::Dialled().empty() && fuzz::Dialled()[0].Blocking);
  return 0;
}
