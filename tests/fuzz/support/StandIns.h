// Between the stand-ins and the run that resets them (not for the targets).
#pragma once

#include <sys/types.h>

#include "tests/fuzz/support/FuzzPlatform.h"

namespace fuzz::standins {

// A socket end that the code under test holds, told apart by its inode from a later socket given
// the same number.
struct TCodeEnd {
  int Fd = -1;
  ino_t Inode = 0;

  static TCodeEnd Of(int fd);
  bool StillOpen() const;
};

// Joins a connection to Dialled(); answers its index. codeHasIt: the code holds codeEnd already
// (a connect); otherwise the connection waits on a listener until HandOver.
std::size_t AddConnection(TDialled connection, int codeEnd, bool codeHasIt);
// The code takes a connection that waited on a listener.
void HandOver(int codeEnd);
// A connect that is refused: the code holds codeEnd until it has heard so; peerEnd is nobody's.
void AddRefused(int codeEnd, int peerEnd);
// Every peer reads what the code has written to it so far; Take hands it out.
void ReadPeers();

// The faults in force (InjectFaults). RefuseNextConnect answers for the connect being made.
bool RefuseNextConnect();
bool LookupsFail();
bool SmallSendBuffers();
bool HangupsReset();

// Checks that the code has closed every connection it held, refused ones included, closes the
// rest and the peer ends, and forgets them.
void EndConnects();
// Checks that the code has closed every listening socket, and forgets them and the ports held.
void EndListeners();
// Checks that no timer is left running, and forgets them.
void EndTimers();
void ForgetHttpsAnswers();
void ForgetOpened();
void ForgetFaults();

}  // namespace fuzz::standins
