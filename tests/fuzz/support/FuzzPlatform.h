// What the fuzz targets put in place of the platform's reach outside the process. Every TCP
// connect ends at a socket pair whose other end (the peer) the target holds; a listening socket
// listens on nothing, and only the peers that the target dials in reach it; host names are found
// without a resolver; HTTPS answers are the ones the target hands in; documents and programs are
// recorded instead of started; thread timers fall due when the target lets time pass; no router
// answers a port mapping request. These stand in for the system's own at link time
// (InProcessConnect.cpp, InProcessListen.cpp, InProcessLookup.cpp, CannedHttps.cpp,
// RecordedShell.cpp, SteppedTimers.cpp, NoRouter.cpp) in every target, so that no input can make
// one dial out, take a connection from the network, ask a name server or the router, fetch a page
// or start a program; and they fail where the input says (InjectFaults). The sockets, the loop and
// every state machine above them are the real ones. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Resolver.h"

namespace fuzz {

struct TDialled {
  std::string Address;  // as dialled, dotted; empty for a peer that dialled in
  std::uint16_t Port = 0;
  int Peer = -1;     // the target's end (non-blocking)
  bool In = false;   // a peer dialled in to a listener of the code (DialIn)
  // Made while the faults let the code's writes block (InjectFaults): what it still queued when
  // it closed the connection is lost, so that its last writes may end cut short.
  bool Blocking = false;
};

// Every connection of this run, in order: the code's connects and the peers' connects to it.
const std::vector<TDialled>& Dialled();

// A peer connects to the code's listener on port, which accepts it on the loop: the connection's
// index in Dialled(), or -1 when nothing listens there (the connect is refused).
int DialIn(std::uint16_t port);
struct TListening {
  std::uint16_t Port = 0;
  bool Open = false;  // still listening
};
// Every listening socket the code has opened in this run, in order.
std::vector<TListening> Listeners();
// Another program holds count ports from first on: listening on them fails as "in use".
void HoldPorts(std::uint16_t first, std::size_t count);

// Time passes until the next thread timer falls due (a timer falls due its interval after it was
// set or last fell due): that one runs, with every timer due at the same moment, then the loop
// settles. The other timers' time left shrinks by as much.
void TimePasses();

// The threads that the code has started run until they have ended or sleep without running on (a
// sender thread ends once the whole file is out; a worker waits for its next job), a second at
// most, the peers reading meanwhile what they write; then the loop settles and runs what they
// posted to it. Without this a thread gets only the time that the target happens to leave it.
void LetThreadsRun();

// Runs the loop until nothing is ready.
void Settle();
// Hands bytes to the code through the peer's end, settling the loop until it has taken them all
// (a large piece arrives in several reads). False when the code's end has gone or stopped reading.
bool Deliver(std::size_t peer, std::string_view bytes);
// What the code has written to the peer since the last call, the loop settling while its queue
// still goes out.
std::string Take(std::size_t peer);
// Ends the peer's sending side: the code sees the connection closed by its peer (or reset, when
// the faults say so).
void Hangup(std::size_t peer);

// Header blocks for the HTTPS requests to come, in order; an empty one, and every request after
// the last, fails.
void SetHttpsAnswers(std::vector<std::string> headerBlocks);

struct TOpened {
  std::string Program;   // "" for a document opened with the desktop's handler
  std::string Target;    // the document, or the program's one argument
  std::string Contents;  // the file's bytes at the moment it was opened ("" when there is none)
};
const std::vector<TOpened>& Opened();

// Where the stand-in resolver finds every host name (a documentation address), unless lookups
// fail; and the name it gives the local computer.
inline constexpr platform::IPv4Address LookedUpAddress{192, 0, 2, 1};
inline constexpr char LocalHostName[] = "fuzz-host";

// Faults of the platform that an input calls for, one byte read the same way by every target, in
// force from the call to the end of the run (a later call replaces them): bits 0 to 3, each of
// the code's next four connects (bit 0 the next one) is refused, on the loop with 10061, as a TCP
// connect is where nothing listens; bit 4, every host-name lookup fails (11001), the local
// computer's own included; bit 5, the code's end of each connection made from then on holds only
// a few KiB that the peer has not read, so that larger writes block until the target reads; bit
// 6, a peer that hangs up resets the connection instead (the code's reads fail with 10054), and
// hears nothing more.
void InjectFaults(std::uint8_t faults);

// One input's use of the stand-ins. Declare it before the objects under test so that it ends
// after them: it starts from nothing, and at its end it runs what they left on the loop, checks
// that the code has closed every connection and listening socket it held and stopped every timer
// (one still open once its owners are gone is a leak) and that every thread it started has
// ended, closes the peer ends and forgets the connections, ports, answers, requests, faults and
// what was opened.
class TPlatformRun {
 public:
  TPlatformRun();
  ~TPlatformRun();
  TPlatformRun(const TPlatformRun&) = delete;
  TPlatformRun& operator=(const TPlatformRun&) = delete;
};

}  // namespace fuzz
