// What the host takes from the system it runs on: the thread's message loop (kivsys on POSIX,
// user32 on Windows) and the capture of the plug-in's message boxes.
#pragma once

#include "HostTypes.h"

namespace kivhost::hostsystem {

// Waits up to milliseconds for something to arrive, then handles what has arrived; what goes on
// arriving meanwhile (a socket's notices while its peer sends faster than it is read) does not
// keep it past those milliseconds, so that the caller gets to look at its condition.
void RunLoopSlice(int milliseconds);

// Told before (entering) and after every callback that the loop runs (null: nobody).
using LoopEntryObserver = void (*)(void* context, EntryKind kind, bool entering);
void ObserveLoopEntries(LoopEntryObserver observer, void* context);

// The plug-in's message boxes go to handler (null: no longer captured) and are answered with what
// it returns. On POSIX they come through kivsys as they are shown; on Windows the plug-in writes
// them to the file named by MSNP8_MESSAGEBOX_LOG, which CollectMessageBoxes reads.
using MessageBoxHandler = int (*)(void* context, const char* caption, const char* text, unsigned type);
void CaptureMessageBoxes(MessageBoxHandler handler, void* context);
// Hands the boxes logged since the last call to the handler (nothing to do on POSIX).
void CollectMessageBoxes();

}  // namespace kivhost::hostsystem
