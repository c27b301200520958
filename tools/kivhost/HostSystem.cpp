#include "HostSystem.h"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#else
#include "kivsys.h"
#endif

namespace kivhost::hostsystem {

namespace {

LoopEntryObserver entryObserver = nullptr;
void* entryContext = nullptr;

}  // namespace

#ifdef _WIN32

namespace {

MessageBoxHandler boxHandler = nullptr;
void* boxContext = nullptr;
std::string boxLog;     // the file the plug-in writes its boxes to
long boxLogRead = 0;    // how far it has been read

void SetBoxLogVariable(const std::string& value) {
  // The plug-in reads it through the C runtime that it shares with this program.
  _putenv_s("MSNP8_MESSAGEBOX_LOG", value.c_str());
}

}  // namespace

void RunLoopSlice(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Messages an earlier slice left in the queue end the wait as well as new ones.
  MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(milliseconds), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  // Not beyond the slice: while a peer sends faster than a socket is read, each receive has the
  // system post the next readable notice at once, and the queue would never run empty.
  MSG message;
  do {
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return;
    TranslateMessage(&message);
    EntryKind kind = message.message == WM_TIMER ? EntryKind::Timer : EntryKind::Message;
    if (entryObserver) entryObserver(entryContext, kind, true);
    DispatchMessageW(&message);
    if (entryObserver) entryObserver(entryContext, kind, false);
  } while (std::chrono::steady_clock::now() < end);
}

void ObserveLoopEntries(LoopEntryObserver observer, void* context) {
  entryObserver = observer;
  entryContext = context;
}

void CaptureMessageBoxes(MessageBoxHandler handler, void* context) {
  // The boxes still in the old file go to the old handler, so this has to happen before the file
  // is removed and the handler replaced.
  if (!boxLog.empty()) {
    CollectMessageBoxes();
    std::remove(boxLog.c_str());
    boxLog.clear();
    SetBoxLogVariable("");
  }
  boxHandler = handler;
  boxContext = context;
  if (!handler) return;
  // The process id keeps hosts running side by side apart, and the count gives each capture in
  // this process a new file.
  static int count = 0;
  boxLog = (std::filesystem::temp_directory_path() /
            ("kivhost-boxes-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count) + ".txt"))
               .string();
  std::remove(boxLog.c_str());
  boxLogRead = 0;
  SetBoxLogVariable(boxLog);
}

void CollectMessageBoxes() {
  if (!boxHandler || boxLog.empty()) return;
  std::FILE* file = std::fopen(boxLog.c_str(), "rb");
  if (!file) return;
  std::string text;
  // Reading goes on where the last call stopped. The file is opened in binary mode so that the
  // offset counts real bytes.
  if (std::fseek(file, boxLogRead, SEEK_SET) == 0) {
    char buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, count);
  }
  std::fclose(file);
  // One box per complete line: "caption<TAB>text".
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    size_t tab = line.find('\t');
    std::string caption = line.substr(0, tab);
    std::string body = tab == std::string::npos ? "" : line.substr(tab + 1);
    // The log line has no box type, so 0 stands in for it.
    boxHandler(boxContext, caption.c_str(), body.c_str(), 0);
  }
  // Moves past complete lines only. With "A<TAB>B", a newline and then "C", start ends at 4, and
  // "C" is read again once its line is complete.
  boxLogRead += static_cast<long>(start);
}

#else

void RunLoopSlice(int milliseconds) { kivsys_run_once(milliseconds); }

namespace {

// A kind that is neither timer nor posted counts as a socket. There is no null check, because
// ObserveLoopEntries installs this function only together with an observer.
void ObserveKivsys(void*, int kind, int entering) {
  EntryKind entry = kind == KIVSYS_RUN_TIMER ? EntryKind::Timer
                    : kind == KIVSYS_RUN_POSTED ? EntryKind::Posted
                                                : EntryKind::Socket;
  entryObserver(entryContext, entry, entering != 0);
}

}  // namespace

void ObserveLoopEntries(LoopEntryObserver observer, void* context) {
  entryObserver = observer;
  entryContext = context;
  kivsys_set_observer(observer ? &ObserveKivsys : nullptr, nullptr);
}

void CaptureMessageBoxes(MessageBoxHandler handler, void* context) {
  kivsys_set_message_box_handler(handler, context);
}

void CollectMessageBoxes() {}

#endif

}  // namespace kivhost::hostsystem
