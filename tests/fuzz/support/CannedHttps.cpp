// The HTTPS request of Https.h, in place of the system's: each answer is the next header block
// the target handed in.
#include <deque>

#include "platform/Https.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/StandIns.h"

namespace fuzz {
namespace {

std::deque<std::string> answers;

}  // namespace

void SetHttpsAnswers(std::vector<std::string> headerBlocks) {
  answers.assign(headerBlocks.begin(), headerBlocks.end());
}

void standins::ForgetHttpsAnswers() { answers.clear(); }

}  // namespace fuzz

namespace platform {

HttpsResponse HttpsGetHeaders(const std::string&, const std::string&, std::int32_t) {
  if (fuzz::answers.empty()) return {"", "no answer (fuzz target)"};
  HttpsResponse response{std::move(fuzz::answers.front()), ""};
  fuzz::answers.pop_front();
  if (response.Headers.empty()) response.Error = "an empty answer (fuzz target)";
  return response;
}

}  // namespace platform
