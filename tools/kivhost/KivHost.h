// The test host: loads the plug-in through its three exports, hands it the function table, keeps
// the service and event registry, implements every host service the plug-in calls, records every
// call, and runs the shared message loop. One instance at a time per process (the table's
// procedures get no context and find it through Instance()).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CallLog.h"
#include "FileIOAddIn.h"
#include "HostObjects.h"
#include "HostTypes.h"
#include "KivCall.h"
#include "PluginModule.h"
#include "PropertyStore.h"
#include "ServiceRegistry.h"

namespace kivhost {

struct HostOptions {
  std::filesystem::path DownloadsFolder = "downloads";
  // Communication log lines are appended here as well; empty: memory only.
  std::filesystem::path LogFile;
  // False for long runs: the host keeps only the present state (objects, current properties,
  // errors), not the record of calls, the property history, log lines, notices or messages; the
  // On... handlers below still hear of each as it comes.
  bool KeepRecords = true;
};

// How long one entry into the plug-in held the host's thread.
using PluginEntryObserver = std::function<void(EntryKind kind, std::chrono::nanoseconds held)>;

struct PluginInfoAnswer {
  int32_t Result = 0;
  std::string Buffer;  // the whole buffer after the call, bufferSize bytes
  std::string Text() const { return Buffer.substr(0, Buffer.find('\0')); }
};

struct MessageBoxCall {
  std::string Caption;
  std::string Text;
  unsigned Type = 0;
};

class KivHost {
 public:
  explicit KivHost(HostOptions options = {});
  KivHost(const KivHost&) = delete;
  KivHost& operator=(const KivHost&) = delete;
  // Unloads a plug-in still loaded.
  ~KivHost();
  static KivHost* Instance();

  // --- Loading -------------------------------------------------------------------------------
  // Loads the module, finds the three exports, calls Initialize with the table and raises
  // "System/OnModulesLoaded". False (see LoadError) when the module or an export is missing.
  bool Load(const std::string& path);
  // Loads the module and finds the exports, without calling any of them.
  bool OpenModule(const std::string& path);
  // Terminate, then unload the module; the plug-in's services and hooks are dropped.
  void Unload();
  bool IsLoaded() const { return Module_.IsOpen(); }
  const std::string& LoadError() const { return LoadError_; }

  // The exports, raw. The buffer is pre-filled with '#'; writing past it is recorded as an error.
  PluginInfoAnswer CallGetPluginInfo(int32_t index, int32_t bufferSize);
  // Indexes 0 to 6 through a large buffer.
  std::vector<std::string> PluginInfoTexts();
  int32_t CallInitialize(FunctionTable* table);
  int32_t CallTerminate();
  // The host's table, and a second, different one whose words only record that they were called.
  FunctionTable* Table() { return &Table_; }
  FunctionTable* SecondTable() { return &SecondTable_; }
  std::vector<std::string> SecondTableCalls() const;

  // --- Registry ------------------------------------------------------------------------------
  std::vector<std::string> PluginServices() const { return Registry_.Names(ServiceOwner::Plugin); }
  std::vector<std::string> HostServices() const { return Registry_.Names(ServiceOwner::Host); }
  std::vector<std::string> HookedEvents() const { return Registry_.HookedEvents(); }
  uintptr_t GetService(const std::string& name) const { return Registry_.Find(name); }
  // Calls any registered service by name (0, and an error, for an unknown name).
  intptr_t CallService(const std::string& name, uintptr_t wParam = 0, uintptr_t lParam = 0);
  // Calls every procedure hooked to the event; returns how many there were.
  int RaiseEvent(const std::string& name, uintptr_t wParam = 0, uintptr_t lParam = 0);

  // --- Host objects --------------------------------------------------------------------------
  void SetRefuseCreate(ObjectKind kind, bool refuse) { Objects_.SetRefuseCreate(kind, refuse); }
  const HostObjects& Objects() const { return Objects_; }
  std::vector<uintptr_t> Connections() const { return Objects_.Handles(ObjectKind::Connection); }
  std::vector<uintptr_t> Sessions() const { return Objects_.Handles(ObjectKind::Session); }
  std::vector<uintptr_t> FileSessions() const { return Objects_.Handles(ObjectKind::FileSession); }
  std::vector<ReceivedMessage> Messages() const;

  // --- Properties ----------------------------------------------------------------------------
  const PropertyStore& Properties() const { return Properties_; }
  std::optional<PropertyValue> Property(PropertyTarget target, uintptr_t object, uint32_t key) const;
  std::optional<PropertyValue> MemberProperty(uintptr_t connection, uint32_t listType, const std::string& signInName,
                                              uint32_t key) const;
  std::optional<PropertyValue> GroupProperty(uintptr_t connection, int32_t groupId, uint32_t key) const;
  std::optional<PropertyValue> SessionMemberProperty(uintptr_t session, const std::string& signInName,
                                                     uint32_t key) const;

  // --- Notices, log, message boxes -----------------------------------------------------------
  std::vector<Notice> Notices() const;
  // Calls the notice's OnClick with its ClickData; nothing for a notice without one.
  std::optional<intptr_t> ClickNotice(size_t index);
  std::vector<std::string> LogLines() const;
  std::vector<MessageBoxCall> MessageBoxes() const;
  FileIOAddIn& FileIO() { return FileIO_; }

  // --- The record of calls -------------------------------------------------------------------
  const CallLog& Log() const { return Log_; }
  std::vector<HostCall> Calls() const { return Log_.Calls(); }
  std::vector<std::string> Errors() const { return Log_.Errors(); }

  // --- The message loop ----------------------------------------------------------------------
  // From now on observer (empty: nobody) hears of every entry into the plug-in once it has
  // returned: each callback of the loop (the host registers none of its own there, except the
  // console's input) and each call of an export, a service, an event or a notice's click. An
  // entry made inside another counts as part of it.
  void TimePluginEntries(PluginEntryObserver observer);
  void RunFor(int milliseconds);
  // Runs the loop until done() holds or the time is up; answers done() at the end.
  bool RunUntil(const std::function<bool()>& done, int timeoutMilliseconds);

  // Raised as things arrive (on the thread of the call), for the console.
  std::function<void(const Notice&)> OnNotice;
  std::function<void(const std::string&)> OnLogLine;
  std::function<void(const ReceivedMessage&)> OnMessage;
  std::function<void(const MessageBoxCall&)> OnMessageBox;
  std::function<void(const std::string&)> OnError;
  // A file received has been closed complete and put in the downloads folder under that path.
  std::function<void(uintptr_t fileSession, const std::filesystem::path& savedAs)> OnFileSaved;
  // After a property was stored; `previous` is what it held before (none the first time).
  std::function<void(const PropertyWrite&, const std::optional<PropertyValue>& previous)> OnProperty;

 private:
  friend struct TableProcs;

  // The function table's words.
  intptr_t TableCreateService(const char* name, ServiceProc proc);
  uintptr_t TableGetService(const char* name);
  intptr_t TableCallService(uintptr_t handle, uintptr_t wParam, uintptr_t lParam);
  intptr_t TableHookEvent(const char* name, ServiceProc proc);
  void UnexpectedWord(int word);
  void SecondTableCall(std::string what);

  intptr_t Dispatch(const ServiceEntry& entry, uintptr_t wParam, uintptr_t lParam, CallKind pluginCallKind);
  void Error(const std::string& text);
  void RegisterHostServices();
  void AddHostService(const std::string& name, HostHandler handler);
  intptr_t StoreProperty(PropertyAddress address, const std::optional<PropertyValue>& value, std::string& summary);
  // The offer being received whose file the plug-in creates under this name; 0 if none.
  uintptr_t ReceivingFileSession(const std::string& name) const;
  std::optional<int32_t> FileSessionInt(uintptr_t fileSession, uint32_t key) const;
  static int MessageBoxHandler(void* ctx, const char* caption, const char* text, unsigned type);
  friend class PluginEntryScope;
  void EnterPlugin(EntryKind kind);
  void LeavePlugin();
  static void LoopEntry(void* ctx, EntryKind kind, bool entering);

  HostOptions Options_;
  FunctionTable Table_{};
  FunctionTable SecondTable_{};
  PluginModule Module_;
  GetPluginInfoProc GetPluginInfo_ = nullptr;
  InitializeProc Initialize_ = nullptr;
  TerminateProc Terminate_ = nullptr;
  std::string LoadError_;

  CallLog Log_;
  ServiceRegistry Registry_;
  HostObjects Objects_;
  PropertyStore Properties_;
  FileIOAddIn FileIO_;

  // Timing the plug-in's entries: main thread only.
  PluginEntryObserver EntryObserver_;
  int EntryDepth_ = 0;
  EntryKind EntryKind_ = EntryKind::Service;
  std::chrono::steady_clock::time_point EntryStart_;

  mutable std::mutex Mutex_;  // guards what follows
  std::vector<std::string> SecondTableCalls_;
  std::vector<Notice> Notices_;
  std::vector<std::string> LogLines_;
  std::vector<ReceivedMessage> Messages_;
  std::vector<MessageBoxCall> MessageBoxes_;
  std::map<uintptr_t, uintptr_t> ReceivedFiles_;  // FileIO handle -> the file session it receives
  std::ofstream LogFile_;
};

}  // namespace kivhost
