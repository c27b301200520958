// The faults an input has called for (InjectFaults), as the stand-ins ask for them.
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/StandIns.h"

namespace fuzz {
namespace {

std::uint8_t refusals = 0;  // bit 0: the next connect
bool lookupsFail = false;
bool smallSendBuffers = false;
bool hangupsReset = false;

}  // namespace

void InjectFaults(std::uint8_t faults) {
  refusals = faults & 15;
  lookupsFail = faults & 16;
  smallSendBuffers = faults & 32;
  hangupsReset = faults & 64;
}

bool standins::RefuseNextConnect() {
  bool refused = refusals & 1;
  refusals >>= 1;
  return refused;
}

bool standins::LookupsFail() { return lookupsFail; }

bool standins::SmallSendBuffers() { return smallSendBuffers; }

bool standins::HangupsReset() { return hangupsReset; }

void standins::ForgetFaults() { InjectFaults(0); }

}  // namespace fuzz
