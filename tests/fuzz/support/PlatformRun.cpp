#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/StandIns.h"

namespace fuzz {
namespace {

void Forget() {
  standins::EndConnects();
  standins::ForgetHttpsAnswers();
  standins::ForgetOpened();
}

}  // namespace

TPlatformRun::TPlatformRun() { Forget(); }

TPlatformRun::~TPlatformRun() {
  Settle();
  Forget();
}

}  // namespace fuzz
