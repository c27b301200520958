/*
 * Keeps calls and errors in two lists behind one mutex. The readers return copies, so a caller can
 * walk through them while other threads go on recording.
 */
#include "CallLog.h"

namespace kivhost {

void CallLog::SetRecording(bool on) {
  std::lock_guard lock(Mutex_);
  Recording_ = on;
}

void CallLog::Record(HostCall call) {
  std::lock_guard lock(Mutex_);
  // The switch is read under the same lock, so no call is added once SetRecording(false) has
  // returned.
  if (Recording_) Calls_.push_back(std::move(call));
}

void CallLog::Error(std::string text) {
  std::lock_guard lock(Mutex_);
  Errors_.push_back(std::move(text));
}

std::vector<HostCall> CallLog::Calls() const {
  std::lock_guard lock(Mutex_);
  return Calls_;
}

std::vector<std::string> CallLog::Errors() const {
  std::lock_guard lock(Mutex_);
  return Errors_;
}

std::vector<std::string> CallLog::Names(CallKind kind) const {
  std::lock_guard lock(Mutex_);
  std::vector<std::string> names;
  for (const HostCall& call : Calls_)
    if (call.Kind == kind) names.push_back(call.Service);
  return names;
}

// Recording stays on or off as it was.
void CallLog::Clear() {
  std::lock_guard lock(Mutex_);
  Calls_.clear();
  Errors_.clear();
}

}  // namespace kivhost
