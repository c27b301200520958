// Work handed to the thread that runs the message loop (the host's main thread).
#pragma once

#include <functional>

namespace platform {

// Runs work on the main thread, later, in order of posting. Safe from any thread. Work that is
// still queued when the module unloads is dropped, not run.
void PostToMainThread(std::function<void()> work);

}  // namespace platform
