#include "platform/MainThread.h"

#include "kivsys.h"

namespace platform {
namespace {

void RunPosted(void* context) {
  auto* work = static_cast<std::function<void()>*>(context);
  (*work)();
  delete work;
}

void ReleasePosted(void* context) { delete static_cast<std::function<void()>*>(context); }

// Work still queued when the module unloads would call into unmapped code: take it back, and free
// what it holds.
struct DropQueuedWorkAtUnload {
  ~DropQueuedWorkAtUnload() { kivsys_cancel_posts(&RunPosted, &ReleasePosted); }
} dropQueuedWorkAtUnload;

}  // namespace

void PostToMainThread(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  if (kivsys_post(&RunPosted, boxed) != 0) delete boxed;
}

}  // namespace platform
