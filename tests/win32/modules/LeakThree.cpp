// A module with the plug-in's leak check that forgets three blocks: the unload must say so.
#include <memory>

namespace {

// Kept where the compiler cannot prove them unused, so that the allocations stay.
int* volatile forgotten[3];

struct ForgetThree {
  ForgetThree() {
    for (int i = 0; i < 3; ++i) forgotten[i] = new int(i);
    auto freedAgain = std::make_unique<int>(4);
    forgotten[0][0] += *freedAgain;
  }
} forgetThree;

}  // namespace
