// What the fuzz targets put in place of the platform's reach outside the process. Every TCP
// connect ends at a socket pair whose other end (the peer) the target holds; HTTPS answers are
// the ones the target hands in; documents and programs are recorded instead of started. These
// stand in for the system's own at link time (InProcessConnect.cpp, CannedHttps.cpp,
// RecordedShell.cpp) in every target, so that no input can make one dial out, fetch a page or
// start a program. The sockets, the loop and every state machine above them are the real ones.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct TDialled {
  std::string Address;  // as dialled, dotted
  std::uint16_t Port = 0;
  int Peer = -1;  // the target's end (non-blocking)
};

// Every connect of this run, in order.
const std::vector<TDialled>& Dialled();

// Runs the loop until nothing is ready.
void Settle();
// Hands bytes to the code through the peer's end, settling the loop until it has taken them all
// (a large piece arrives in several reads). False when the code's end has gone or stopped reading.
bool Deliver(std::size_t peer, std::string_view bytes);
// What the code has written to the peer since the last call.
std::string Take(std::size_t peer);
// Ends the peer's sending side: the code sees the connection closed by its peer.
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

// One input's use of the stand-ins. Declare it before the objects under test so that it ends
// after them: it starts from nothing, and at its end it runs what they left on the loop, checks
// that every connection's client end is closed (a socket still open once its owners are gone is
// a leak), closes the peer ends and forgets the connects, answers, requests and what was opened.
class TPlatformRun {
 public:
  TPlatformRun();
  ~TPlatformRun();
  TPlatformRun(const TPlatformRun&) = delete;
  TPlatformRun& operator=(const TPlatformRun&) = delete;
};

}  // namespace fuzz
