/*
 * Loads one plug-in module, hands it a table of nine procedure words and routes calls both ways
 * through a registry, logging them as they pass. Calls from the plug-in land in static procedures
 * that look up the live host and forward to its Table methods; service calls from either side end
 * in Dispatch, which picks the plug-in's procedure or the host's handler. Calls into the plug-in
 * are bracketed by a scope that counts nesting, so one observer hears of the outermost entry.
 * Lists filled by calls are guarded by one mutex and handed out as copies. Terminate has to run
 * before the module closes, and the registry entries go after that.
 */
#include "KivHost.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "HostPaths.h"
#include "HostSystem.h"
#include "platform/FileSystem.h"

namespace kivhost {

namespace {

// Claimed in the constructor and cleared as the destructor's last step; atomic, because a table
// word may be called on another thread.
std::atomic<KivHost*> TheHost{nullptr};

// 32 bytes are enough: a 64-bit value takes "0x", 16 digits and the terminator, 19 in all. 255
// gives "0xff".
std::string Hex(uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Building a std::string from a null pointer is undefined, so names from the plug-in pass through
// here first.
const char* OrEmpty(const char* text) { return text ? text : ""; }

// The log holds chats and contact lists: a new one is readable by its owner only. The platform
// layer takes paths as the plug-in has them, in the system code page on Windows, as bytes on POSIX.
void CreatePrivateFile(const std::filesystem::path& file) {
  std::error_code error;
  // An existing log keeps its content and permissions, and the constructor appends to it. If the
  // check itself fails, exists answers false and creation is tried.
  if (std::filesystem::exists(file, error)) return;
#ifdef _WIN32
  if (std::optional<std::string> path = PathToAnsi(file)) platform::WritePrivateFile(*path, "");
#else
  platform::WritePrivateFile(file.native(), "");
#endif
}

}  // namespace

// One entry into the plug-in, for the observer of TimePluginEntries.
class PluginEntryScope {
 public:
  // In "return Proc()" the destructor runs after the call has returned, so the scope covers the
  // whole call, and the depth is restored on an exception too.
  PluginEntryScope(KivHost& host, EntryKind kind) : Host_(host) { Host_.EnterPlugin(kind); }
  ~PluginEntryScope() { Host_.LeavePlugin(); }
  PluginEntryScope(const PluginEntryScope&) = delete;
  PluginEntryScope& operator=(const PluginEntryScope&) = delete;

 private:
  KivHost& Host_;
};

// The procedures behind the table words. They get no context, so they find the host instance.
struct TableProcs {
  // With no host alive the answer is 0, the same as for a refused registration.
  static intptr_t KIVAPI CreateService(const char* name, ServiceProc proc) {
    KivHost* host = TheHost.load();
    return host ? host->TableCreateService(name, proc) : 0;
  }
  static uintptr_t KIVAPI GetService(const char* name) {
    KivHost* host = TheHost.load();
    return host ? host->TableGetService(name) : 0;
  }
  static intptr_t KIVAPI CallService(uintptr_t handle, uintptr_t wParam, uintptr_t lParam) {
    KivHost* host = TheHost.load();
    return host ? host->TableCallService(handle, wParam, lParam) : 0;
  }
  static intptr_t KIVAPI HookEvent(const char* name, ServiceProc proc) {
    KivHost* host = TheHost.load();
    return host ? host->TableHookEvent(name, proc) : 0;
  }
  // The procedure is not told which word it was called through, so each position gets its own
  // instantiation: Unexpected<4> reports word 4.
  template <int Word>
  static intptr_t KIVAPI Unexpected() {
    if (KivHost* host = TheHost.load()) host->UnexpectedWord(Word);
    return 0;
  }

  // The second table records, and does nothing else.
  static intptr_t KIVAPI SecondCreateService(const char* name, ServiceProc) {
    return Second(std::string("CreateService ") + OrEmpty(name));
  }
  static uintptr_t KIVAPI SecondGetService(const char* name) {
    return Second(std::string("GetService ") + OrEmpty(name));
  }
  static intptr_t KIVAPI SecondCallService(uintptr_t handle, uintptr_t, uintptr_t) {
    return Second("CallService " + std::to_string(handle));
  }
  static intptr_t KIVAPI SecondHookEvent(const char* name, ServiceProc) {
    return Second(std::string("HookEvent ") + OrEmpty(name));
  }
  template <int Word>
  static intptr_t KIVAPI SecondUnexpected() {
    return Second("word " + std::to_string(Word));
  }
  // Answers 0 whatever was called, so a caller gets no handle or hook from the second table.
  static intptr_t Second(std::string what) {
    if (KivHost* host = TheHost.load()) host->SecondTableCall(std::move(what));
    return 0;
  }

  // Table words are plain integers, so procedures of different signatures are cast to fit one
  // array. Whoever calls a word must cast it back to the same signature.
  template <typename F>
  static uintptr_t Word(F proc) {
    return reinterpret_cast<uintptr_t>(proc);
  }
};

// The exchange succeeds only while no host is registered. A second host throws here, and since its
// destructor then does not run, the first one stays registered.
KivHost::KivHost(HostOptions options) : Options_(std::move(options)), FileIO_(Options_.DownloadsFolder) {
  KivHost* expected = nullptr;
  if (!TheHost.compare_exchange_strong(expected, this)) throw std::logic_error("a KivHost already exists");
  // The position is the contract with the plug-in: 1 CreateService, 2 GetService, 3 CallService, 7
  // HookEvent. Moving an entry makes the plug-in call the wrong procedure.
  Table_ = {{TableProcs::Word(&TableProcs::Unexpected<0>), TableProcs::Word(&TableProcs::CreateService),
             TableProcs::Word(&TableProcs::GetService), TableProcs::Word(&TableProcs::CallService),
             TableProcs::Word(&TableProcs::Unexpected<4>), TableProcs::Word(&TableProcs::Unexpected<5>),
             TableProcs::Word(&TableProcs::Unexpected<6>), TableProcs::Word(&TableProcs::HookEvent),
             TableProcs::Word(&TableProcs::Unexpected<8>)}};
  // Same positions as Table_ but other procedures, so a call through this table shows up in
  // SecondTableCalls and leaves the registry alone.
  SecondTable_ = {{TableProcs::Word(&TableProcs::SecondUnexpected<0>),
                   TableProcs::Word(&TableProcs::SecondCreateService),
                   TableProcs::Word(&TableProcs::SecondGetService),
                   TableProcs::Word(&TableProcs::SecondCallService),
                   TableProcs::Word(&TableProcs::SecondUnexpected<4>),
                   TableProcs::Word(&TableProcs::SecondUnexpected<5>),
                   TableProcs::Word(&TableProcs::SecondUnexpected<6>),
                   TableProcs::Word(&TableProcs::SecondHookEvent),
                   TableProcs::Word(&TableProcs::SecondUnexpected<8>)}};
  // The file has to be created privately before open, which would otherwise create it with default
  // permissions.
  if (!Options_.LogFile.empty()) {
    CreatePrivateFile(Options_.LogFile);
    LogFile_.open(Options_.LogFile, std::ios::binary | std::ios::app);
  }
  Log_.SetRecording(Options_.KeepRecords);
  Properties_.SetKeepHistory(Options_.KeepRecords);
  hostsystem::CaptureMessageBoxes(&KivHost::MessageBoxHandler, this);
  // Done before a module can be loaded, so that the plug-in can look host services up from inside
  // Initialize.
  RegisterHostServices();
}

// Unload comes first because Terminate may still call table words or show message boxes, which
// need TheHost and the capture in place.
KivHost::~KivHost() {
  Unload();
  TimePluginEntries(nullptr);
  hostsystem::CaptureMessageBoxes(nullptr, nullptr);
  TheHost.store(nullptr);
}

KivHost* KivHost::Instance() { return TheHost.load(); }

void KivHost::Error(const std::string& text) {
  Log_.Error(text);
  if (OnError) OnError(text);
}

// --- Loading ---------------------------------------------------------------------------------

bool KivHost::OpenModule(const std::string& path) {
  // The plug-in loaded before is terminated and unloaded even when the new path then fails to
  // open.
  Unload();
  LoadError_.clear();
  if (!Module_.Open(path)) {
    LoadError_ = Module_.LastError();
    return false;
  }
  GetPluginInfo_ = reinterpret_cast<GetPluginInfoProc>(Module_.Symbol("GetPluginInfo"));
  Initialize_ = reinterpret_cast<InitializeProc>(Module_.Symbol("Initialize"));
  Terminate_ = reinterpret_cast<TerminateProc>(Module_.Symbol("Terminate"));
  // All three pointers are cleared along with the module, since those found would point into
  // closed code. The Call methods test them for null.
  if (!GetPluginInfo_ || !Initialize_ || !Terminate_) {
    LoadError_ = "the module lacks GetPluginInfo, Initialize or Terminate";
    Module_.Close();
    GetPluginInfo_ = nullptr;
    Initialize_ = nullptr;
    Terminate_ = nullptr;
    return false;
  }
  return true;
}

// The event is raised after Initialize, because hooks the plug-in sets there must be registered to
// hear it.
bool KivHost::Load(const std::string& path) {
  if (!OpenModule(path)) return false;
  CallInitialize(&Table_);
  RaiseEvent("System/OnModulesLoaded");
  return true;
}

// Does nothing without an open module, so the destructor and OpenModule can call it
// unconditionally.
void KivHost::Unload() {
  if (!Module_.IsOpen()) return;
  CallTerminate();
  Module_.Close();
  hostsystem::CollectMessageBoxes();  // the leak warning comes at unload
  GetPluginInfo_ = nullptr;
  Initialize_ = nullptr;
  Terminate_ = nullptr;
  // The plug-in's entries hold addresses inside the closed module; left in the registry, a later
  // call by name would jump to them. They stay until after Terminate, which may still use them.
  Registry_.RemovePlugin();
}

// Sixteen '#' follow the size the plug-in is told. For a bufferSize of 10 the string has 26
// characters, and positions 10 to 25 must be unchanged afterwards. A negative size is turned away
// before the cast to size_t would make it huge.
PluginInfoAnswer KivHost::CallGetPluginInfo(int32_t index, int32_t bufferSize) {
  PluginInfoAnswer answer;
  if (!GetPluginInfo_ || bufferSize < 0) return answer;
  constexpr size_t guard = 16;
  std::string buffer(size_t(bufferSize) + guard, '#');
  Log_.Record({CallKind::Export, "GetPluginInfo", uintptr_t(index), uintptr_t(bufferSize), ""});
  {
    PluginEntryScope entry(*this, EntryKind::Export);
    answer.Result = GetPluginInfo_(index, buffer.data(), bufferSize);
  }
  if (buffer.compare(size_t(bufferSize), guard, std::string(guard, '#')) != 0)
    Error("GetPluginInfo(" + std::to_string(index) + ") wrote past the buffer of " + std::to_string(bufferSize));
  answer.Buffer = buffer.substr(0, size_t(bufferSize));
  return answer;
}

// A result of 0 or less becomes an empty string, so the list has seven entries and the position
// equals the index.
std::vector<std::string> KivHost::PluginInfoTexts() {
  std::vector<std::string> texts;
  for (int32_t index = 0; index < 7; ++index) {
    PluginInfoAnswer answer = CallGetPluginInfo(index, 1024);
    texts.push_back(answer.Result > 0 ? answer.Text() : std::string());
  }
  return texts;
}

// The plug-in gets the address of the words, not a copy, so a table passed here must outlive its
// use by the plug-in. A null table is passed on as null.
int32_t KivHost::CallInitialize(FunctionTable* table) {
  if (!Initialize_) return 0;
  Log_.Record({CallKind::Export, "Initialize", reinterpret_cast<uintptr_t>(table), 0,
               table == &Table_ ? "host table" : table == &SecondTable_ ? "second table" : "other table"});
  PluginEntryScope entry(*this, EntryKind::Export);
  return Initialize_(table ? table->Words : nullptr);
}

// Terminate_ stays set, so after a direct call Unload calls the export once more.
int32_t KivHost::CallTerminate() {
  if (!Terminate_) return 0;
  Log_.Record({CallKind::Export, "Terminate", 0, 0, ""});
  PluginEntryScope entry(*this, EntryKind::Export);
  return Terminate_();
}

std::vector<std::string> KivHost::SecondTableCalls() const {
  std::lock_guard lock(Mutex_);
  return SecondTableCalls_;
}

void KivHost::SecondTableCall(std::string what) {
  std::lock_guard lock(Mutex_);
  SecondTableCalls_.push_back(std::move(what));
}

// --- The table words -------------------------------------------------------------------------

intptr_t KivHost::TableCreateService(const char* name, ServiceProc proc) {
  std::string text = OrEmpty(name);
  // Handle 0 means refused. The log line reads "name -> 5" or "name refused", and a refusal is
  // reported as an error too.
  uintptr_t handle = Registry_.AddPlugin(text, proc);
  Log_.Record({CallKind::Table, "CreateService", reinterpret_cast<uintptr_t>(name), reinterpret_cast<uintptr_t>(proc),
               text + (handle ? " -> " + std::to_string(handle) : " refused")});
  if (!handle) Error("CreateService refused \"" + text + "\"");
  return static_cast<intptr_t>(handle);
}

// A name without a service is logged but is no error here, unlike in CallService.
uintptr_t KivHost::TableGetService(const char* name) {
  std::string text = OrEmpty(name);
  uintptr_t handle = Registry_.Find(text);
  Log_.Record({CallKind::Table, "GetService", reinterpret_cast<uintptr_t>(name), 0,
               text + " -> " + std::to_string(handle)});
  return handle;
}

intptr_t KivHost::TableCallService(uintptr_t handle, uintptr_t wParam, uintptr_t lParam) {
  std::optional<ServiceEntry> entry = Registry_.Entry(handle);
  if (!entry) {
    Error("CallService with the unknown handle " + std::to_string(handle));
    return 0;
  }
  return Dispatch(*entry, wParam, lParam, CallKind::PluginService);
}

intptr_t KivHost::TableHookEvent(const char* name, ServiceProc proc) {
  std::string text = OrEmpty(name);
  bool hooked = Registry_.Hook(text, proc);
  Log_.Record({CallKind::Table, "HookEvent", reinterpret_cast<uintptr_t>(name), reinterpret_cast<uintptr_t>(proc),
               text});
  return hooked ? 1 : 0;
}

void KivHost::UnexpectedWord(int word) {
  Log_.Record({CallKind::Table, "word " + std::to_string(word), 0, 0, "unexpected"});
  Error("unexpected table word " + std::to_string(word) + " called");
}

// --- Services and events ---------------------------------------------------------------------

intptr_t KivHost::Dispatch(const ServiceEntry& entry, uintptr_t wParam, uintptr_t lParam, CallKind pluginCallKind) {
  // A plug-in service is logged before the call, so calls it makes in turn follow it in the log. A
  // host service is logged afterwards, when its summary and result are known.
  if (entry.Owner == ServiceOwner::Plugin) {
    Log_.Record({pluginCallKind, entry.Name, wParam, lParam, ""});
    PluginEntryScope scope(*this, EntryKind::Service);
    return entry.Proc(wParam, lParam);
  }
  std::string summary;
  std::vector<std::string> errors;
  intptr_t result = 0;
  // The caller may be plug-in code, which a C++ exception must not unwind through. The fault
  // becomes an error entry and the result stays 0.
  try {
    result = entry.Handler(wParam, lParam, summary, errors);
  } catch (const std::exception& e) {
    errors.push_back(std::string("host fault: ") + e.what());
  }
  // A summary "abc" with result 1 is logged as "abc -> 1", an empty one as "-> 1".
  if (!summary.empty()) summary += " ";
  summary += "-> " + std::to_string(result);
  Log_.Record({CallKind::HostService, entry.Name, wParam, lParam, summary});
  for (const std::string& error : errors) Error(entry.Name + ": " + error);
  return result;
}

intptr_t KivHost::CallService(const std::string& name, uintptr_t wParam, uintptr_t lParam) {
  std::optional<ServiceEntry> entry = Registry_.Entry(Registry_.Find(name));
  if (!entry) {
    Error("no service \"" + name + "\"");
    return 0;
  }
  return Dispatch(*entry, wParam, lParam, CallKind::PluginService);
}

int KivHost::RaiseEvent(const std::string& name, uintptr_t wParam, uintptr_t lParam) {
  // The procedures are held in a local list, so a hook added by one of them is first called at the
  // next raise. Their results are ignored, and together they count as one entry.
  std::vector<ServiceProc> procs = Registry_.Hooks(name);
  Log_.Record({CallKind::Event, name, wParam, lParam, std::to_string(procs.size()) + " hooked"});
  PluginEntryScope entry(*this, EntryKind::Service);
  for (ServiceProc proc : procs) proc(wParam, lParam);
  return static_cast<int>(procs.size());
}

void KivHost::AddHostService(const std::string& name, HostHandler handler) {
  if (!Registry_.AddHost(name, std::move(handler))) throw std::logic_error("host service registered twice: " + name);
}

// --- What the host keeps ---------------------------------------------------------------------

std::vector<ReceivedMessage> KivHost::Messages() const {
  std::lock_guard lock(Mutex_);
  return Messages_;
}

// Sets target, object and key only; groups and members need a further address part and have their
// own methods.
std::optional<PropertyValue> KivHost::Property(PropertyTarget target, uintptr_t object, uint32_t key) const {
  PropertyAddress address;
  address.Target = target;
  address.Object = object;
  address.Key = key;
  return Properties_.Get(address);
}

std::optional<PropertyValue> KivHost::MemberProperty(uintptr_t connection, uint32_t listType,
                                                     const std::string& signInName, uint32_t key) const {
  return Properties_.Get(MemberAddress(connection, listType, signInName, key));
}

std::optional<PropertyValue> KivHost::GroupProperty(uintptr_t connection, int32_t groupId, uint32_t key) const {
  PropertyAddress address;
  address.Target = PropertyTarget::Group;
  address.Object = connection;
  address.GroupId = groupId;
  address.Key = key;
  return Properties_.Get(address);
}

std::optional<PropertyValue> KivHost::SessionMemberProperty(uintptr_t session, const std::string& signInName,
                                                            uint32_t key) const {
  PropertyAddress address;
  address.Target = PropertyTarget::SessionMember;
  address.Object = session;
  address.SignInName = signInName;
  address.Key = key;
  return Properties_.Get(address);
}

std::vector<Notice> KivHost::Notices() const {
  std::lock_guard lock(Mutex_);
  return Notices_;
}

// The notice is copied under the lock and clicked without it, since the procedure may call back
// into host code that takes Mutex_, which is not recursive. An empty answer means nothing was
// called; a click that returned 0 gives 0.
std::optional<intptr_t> KivHost::ClickNotice(size_t index) {
  Notice notice;
  {
    std::lock_guard lock(Mutex_);
    if (index >= Notices_.size() || Notices_[index].OnClick == 0) return std::nullopt;
    notice = Notices_[index];
  }
  Log_.Record({CallKind::PluginService, "notice click", notice.ClickData, 0, Hex(notice.OnClick)});
  PluginEntryScope entry(*this, EntryKind::Service);
  return reinterpret_cast<ClickProc>(notice.OnClick)(notice.ClickData);
}

std::vector<std::string> KivHost::LogLines() const {
  std::lock_guard lock(Mutex_);
  return LogLines_;
}

std::vector<MessageBoxCall> KivHost::MessageBoxes() const {
  // Must precede the lock: MessageBoxHandler takes the same mutex for a box handed to it.
  hostsystem::CollectMessageBoxes();
  std::lock_guard lock(Mutex_);
  return MessageBoxes_;
}

int KivHost::MessageBoxHandler(void* ctx, const char* caption, const char* text, unsigned type) {
  auto* host = static_cast<KivHost*>(ctx);
  MessageBoxCall call{OrEmpty(caption), OrEmpty(text), type};
  {
    // Released before the log and OnMessageBox, so that the handler may call MessageBoxes().
    std::lock_guard lock(host->Mutex_);
    host->MessageBoxes_.push_back(call);
  }
  host->Log_.Record({CallKind::HostService, "MessageBox", 0, type, call.Caption + ": " + call.Text});
  if (host->OnMessageBox) host->OnMessageBox(call);
  return 1;  // IDOK
}

// --- The loop --------------------------------------------------------------------------------

void KivHost::TimePluginEntries(PluginEntryObserver observer) {
  EntryObserver_ = std::move(observer);
  // Without an observer the loop is given no callback, though direct calls still count
  // EntryDepth_.
  hostsystem::ObserveLoopEntries(EntryObserver_ ? &KivHost::LoopEntry : nullptr, this);
}

// Feeds the loop's callbacks into the counter PluginEntryScope uses, so a service called from
// within a timer callback belongs to the timer's entry.
void KivHost::LoopEntry(void* ctx, EntryKind kind, bool entering) {
  auto* host = static_cast<KivHost*>(ctx);
  if (entering)
    host->EnterPlugin(kind);
  else
    host->LeavePlugin();
}

// The outermost entry fixes kind and start. A timer callback that leads to a service call takes
// the depth through 1, 2, 1, 0 and is reported once, as Timer.
void KivHost::EnterPlugin(EntryKind kind) {
  if (EntryDepth_++ > 0) return;
  EntryKind_ = kind;
  EntryStart_ = std::chrono::steady_clock::now();
}

void KivHost::LeavePlugin() {
  // The decrement stands first so that it happens with or without an observer.
  if (--EntryDepth_ > 0 || !EntryObserver_) return;
  EntryObserver_(EntryKind_, std::chrono::steady_clock::now() - EntryStart_);
}

void KivHost::RunFor(int milliseconds) {
  RunUntil([] { return false; }, milliseconds);
}

bool KivHost::RunUntil(const std::function<bool()>& done, int timeoutMilliseconds) {
  using Clock = std::chrono::steady_clock;
  // done() is asked before the time is checked, so a condition that already holds returns true
  // without running the loop, even with a timeout of 0. A 50 ms wait runs as slices of up to 20
  // ms.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (!done()) {
    // Rounded up: a wait shorter than a millisecond still runs one slice.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return done();
    // Short slices, so that a condition changed by another thread is seen soon.
    hostsystem::RunLoopSlice(static_cast<int>(left < 20 ? left : 20));
    // Done after each slice, so that done() can already see boxes shown during it.
    hostsystem::CollectMessageBoxes();
  }
  return true;
}

}  // namespace kivhost
