// The host services the plug-in calls, registered in the same registry as the plug-in's.
#include <cstring>

#include "HostPaths.h"
#include "KivHost.h"
#include "RecordDecoding.h"
#include "platform/CodePage.h"

namespace kivhost {

namespace {

using ErrorList = std::vector<std::string>;

std::string Text8(uintptr_t pointer, const char* what, ErrorList& errors) { return ReadText8(pointer, what, errors); }

// The properties that belong to an object of the kind.
std::vector<PropertyTarget> TargetsOf(ObjectKind kind) {
  // The Delete services walk this list to forget what was stored under the handle, so a new
  // property target has to be added to its kind here.
  switch (kind) {
    case ObjectKind::Connection: return {PropertyTarget::Connection, PropertyTarget::Member, PropertyTarget::Group};
    case ObjectKind::Session: return {PropertyTarget::Session, PropertyTarget::SessionMember};
    case ObjectKind::FileSession: return {PropertyTarget::FileSession};
  }
  return {};
}

// A name that says where to put the file: separators, a drive, or a name that stands for a folder.
bool HasFolderPart(const std::string& name) {
  // The colon catches "C:a.txt", which has no separator. A hit is only reported by the caller;
  // whether the file is created is decided by FileIO_.Create.
  return name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..";
}

// A handle that is not open is a fault of the plug-in: one it has closed already, or never had.
void RequireOpen(const FileIOAddIn& files, uintptr_t handle, ErrorList& errors) {
  // Only reports: the calling service goes on, and its result for such a handle comes from
  // FileIO_.
  if (!files.IsOpen(handle)) errors.push_back("handle " + std::to_string(handle) + " is not open");
}

// File session properties: the name, whether the user sends it, the state (7 completed, 8 failed,
// 3 and 4 cancelled).
constexpr uint32_t FileNameKey = 1002, FileSendingKey = 1005, FileStateKey = 1006;
constexpr int32_t FileCompleted = 7;

// A state not stored yet counts as still under way, and so do 5 and 6; 3, 4 and everything from 7
// up count as ended.
bool FileSessionEnded(std::optional<int32_t> state) { return state && (*state == 3 || *state == 4 || *state >= 7); }

const char* KindName(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Connection: return "connection";
    case ObjectKind::Session: return "session";
    case ObjectKind::FileSession: return "file session";
  }
  return "?";
}

}  // namespace

// Shared last step of the SetInfo services: returns 1 when the value is stored, and 0 with only
// the address in the summary when the record held no usable value.
intptr_t KivHost::StoreProperty(PropertyAddress address, const std::optional<PropertyValue>& value,
                                std::string& summary) {
  summary = DescribeAddress(address);
  if (!value) return 0;
  summary += " = " + DescribeValue(*value);
  // Read before Set, since OnProperty is given the old value beside the new one; it is empty the
  // first time a property is set.
  std::optional<PropertyValue> previous = Properties_.Get(address);
  Properties_.Set(address, *value);
  if (OnProperty) OnProperty({address, *value}, previous);
  return 1;
}

// An empty result means the property was never stored, which callers must keep apart from a stored
// 0.
std::optional<int32_t> KivHost::FileSessionInt(uintptr_t fileSession, uint32_t key) const {
  std::optional<PropertyValue> value = Property(PropertyTarget::FileSession, fileSession, key);
  if (!value) return std::nullopt;
  // A Boolean becomes 0 or 1, so a flag can be compared as a number whichever of the two kinds the
  // plug-in stored.
  return value->Kind == ValueKind::Boolean ? int32_t(value->Boolean) : value->Integer;
}

// The FileIO services name no file session: the plug-in creates the file of an offer received
// under the name it showed the host, while that offer is under way.
uintptr_t KivHost::ReceivingFileSession(const std::string& name) const {
  // The name arrives in the system code page while the stored title is UTF-16, so it is converted
  // once before the comparison.
  std::u16string shown = platform::AnsiToUtf16(name);
  for (uintptr_t fileSession : Objects_.Handles(ObjectKind::FileSession)) {
    std::optional<PropertyValue> title = Property(PropertyTarget::FileSession, fileSession, FileNameKey);
    // An empty optional is unequal to 0, so a session whose sending flag has not been stored is
    // passed over as well as one the user sends. The plug-in must therefore set name and sending
    // flag before it creates the file.
    if (!title || title->Text != shown || FileSessionInt(fileSession, FileSendingKey) != 0 ||
        FileSessionEnded(FileSessionInt(fileSession, FileStateKey)))
      continue;
    // Taken only for the look at ReceivedFiles_, after the property lookups, so that Mutex_ is not
    // held while those run.
    std::lock_guard lock(Mutex_);
    bool hasFile = false;
    for (const auto& [handle, owner] : ReceivedFiles_) hasFile |= owner == fileSession;
    // With two offers of "a.txt" under way, the first Create gets the session listed first; once
    // that is recorded in ReceivedFiles_, the second Create skips it and gets the other.
    if (!hasFile) return fileSession;
  }
  return 0;
}

// Every handler receives the two call words w and l, puts a readable line in summary, adds the
// plug-in's mistakes to errors and returns the service's result, with 0 for failure. The handlers
// capture this, so they must not be called after the host is gone.
void KivHost::RegisterHostServices() {
  // Objects: create, delete.
  struct ObjectServices {
    ObjectKind Kind;
    const char* Create;
    const char* Delete;
  };
  for (ObjectServices s : {ObjectServices{ObjectKind::Connection, "System/Connection/Create", "System/Connection/Delete"},
                           ObjectServices{ObjectKind::Session, "System/Session/Create", "System/Session/Delete"},
                           ObjectServices{ObjectKind::FileSession, "System/FileSession/Create",
                                          "System/FileSession/Delete"}}) {
    // The kind is captured by value because s ends with its loop pass, long before the handler is
    // called.
    AddHostService(s.Create, [this, kind = s.Kind](uintptr_t w, uintptr_t, std::string& summary, ErrorList& errors) {
      // For a connection w points to the protocol name; for the other kinds it is the owner's
      // handle, which also serves as the label. A session created with w = 4097 is summed up as
      // "session for 4097".
      std::string label = kind == ObjectKind::Connection ? Text8(w, "protocol name", errors) : std::to_string(w);
      // A connection has no owner and passes 0; for the others an owner that is not a live object
      // makes Create return 0.
      uintptr_t handle = Objects_.Create(kind, kind == ObjectKind::Connection ? 0 : w, label);
      summary = std::string(KindName(kind)) + " for " + label + (handle ? "" : " refused");
      return static_cast<intptr_t>(handle);
    });
    AddHostService(s.Delete, [this, kind = s.Kind](uintptr_t w, uintptr_t, std::string& summary, ErrorList&) {
      // Deleted first, so that a handle that is unknown or of another kind leaves the stored
      // properties alone. Properties kept for tests cannot attach themselves to a later object, as
      // handles are never reused.
      bool deleted = Objects_.Delete(kind, w);
      // Tests look at what a deleted object was told; a long run keeps the present state only.
      if (deleted && !Options_.KeepRecords)
        for (PropertyTarget target : TargetsOf(kind)) Properties_.Forget(target, w);
      summary = std::string(KindName(kind)) + " " + std::to_string(w) + (deleted ? "" : " unknown");
      return intptr_t(deleted);
    });
  }

  // Contact and group lists of a connection.
  for (bool add : {true, false}) {
    // One body serves both services; add is captured by value and picks the operation and the
    // wording.
    AddHostService(add ? "System/Connection/Members/Add" : "System/Connection/Members/Remove",
                   [this, add](uintptr_t w, uintptr_t l, std::string& summary, ErrorList& errors) -> intptr_t {
                     std::optional<ContactRecordData> contact = DecodeContactRecord(l, errors);
                     // The decoder has been given errors to report into, so an unreadable record
                     // ends here without touching the lists.
                     if (!contact) return 0;
                     MemberEntry member{contact->ListType, contact->SignInName};
                     // False covers an unknown connection as well as a member already in, or
                     // missing from, that list; the plug-in sees 0 in each case.
                     bool done = add ? Objects_.AddMember(w, member) : Objects_.RemoveMember(w, member);
                     summary = "list " + std::to_string(member.ListType) + " " + member.SignInName +
                               (done ? "" : add ? " (not added)" : " (not there)");
                     return done;
                   });
    AddHostService(add ? "System/Connection/Groups/Add" : "System/Connection/Groups/Remove",
                   [this, add](uintptr_t w, uintptr_t l, std::string& summary, ErrorList&) -> intptr_t {
                     // Here l is the group id itself, not a pointer to a record. Narrowing keeps
                     // the low 32 bits, so 0xFFFFFFFF arrives as -1 whether or not the caller
                     // extended the sign.
                     int32_t id = static_cast<int32_t>(l);
                     bool done = add ? Objects_.AddGroup(w, id) : Objects_.RemoveGroup(w, id);
                     summary = "group " + std::to_string(id) + (done ? "" : add ? " (not added)" : " (not there)");
                     return done;
                   });
    AddHostService(add ? "System/Session/Members/Add" : "System/Session/Members/Remove",
                   [this, add](uintptr_t w, uintptr_t l, std::string& summary, ErrorList& errors) -> intptr_t {
                     // Here l points straight at the account's text; session members have no list
                     // type, so no contact record is needed.
                     std::string name = Text8(l, "account", errors);
                     bool done = add ? Objects_.AddSessionMember(w, name) : Objects_.RemoveSessionMember(w, name);
                     summary = name + (done ? "" : add ? " (not added)" : " (not there)");
                     return done;
                   });
  }

  // The six SetInfo services.
  struct ObjectInfoService {
    const char* Name;
    PropertyTarget Target;
  };
  for (ObjectInfoService s : {ObjectInfoService{"System/Connection/SetInfo", PropertyTarget::Connection},
                              ObjectInfoService{"System/Session/SetInfo", PropertyTarget::Session},
                              ObjectInfoService{"System/FileSession/SetInfo", PropertyTarget::FileSession}}) {
    // The three services differ only in the target, which becomes part of the address and keeps
    // equal keys of different object kinds apart.
    AddHostService(s.Name, [this, target = s.Target](uintptr_t w, uintptr_t l, std::string& summary,
                                                      ErrorList& errors) -> intptr_t {
      std::optional<ObjectInfoRecord> record = DecodeObjectInfo(l, errors);
      if (!record) return 0;
      PropertyAddress address;
      address.Target = target;
      address.Object = w;
      address.Key = record->Key;
      // A record can decode while its value does not; StoreProperty then answers 0 and leaves the
      // old value in place.
      return StoreProperty(address, record->Value, summary);
    });
  }
  struct MemberInfoService {
    const char* Name;
    PropertyTarget Target;
  };
  for (MemberInfoService s : {MemberInfoService{"System/Connection/Members/SetInfo", PropertyTarget::Member},
                              MemberInfoService{"System/Session/Members/SetInfo", PropertyTarget::SessionMember}}) {
    AddHostService(s.Name, [this, target = s.Target](uintptr_t w, uintptr_t l, std::string& summary,
                                                      ErrorList& errors) -> intptr_t {
      std::optional<MemberInfoRecord> record = DecodeMemberInfo(l, errors);
      if (!record) return 0;
      if (target == PropertyTarget::SessionMember && (record->ListType != 0 || (record->Value && record->Value->Flags)))
        errors.push_back("session member record with list type or flags not 0");
      // A session member record with a stray list type or flags has only been reported by now; its
      // value is stored all the same.
      PropertyAddress address;
      address.Target = target;
      address.Object = w;
      // The list type is part of a member's address, as one contact can be in several lists. For a
      // session member it is forced to 0, so a record wrongly carrying 2 still reaches the same
      // property as a correct one.
      address.ListType = target == PropertyTarget::Member ? record->ListType : 0;
      address.SignInName = record->SignInName;
      address.Key = record->Key;
      return StoreProperty(address, record->Value, summary);
    });
  }
  AddHostService("System/Connection/Groups/SetInfo",
                 [this](uintptr_t w, uintptr_t l, std::string& summary, ErrorList& errors) -> intptr_t {
                   std::optional<GroupInfoRecord> record = DecodeGroupInfo(l, errors);
                   if (!record) return 0;
                   if (record->Reserved != 0) errors.push_back("TKivGroupInfo: Reserved is not 0");
                   // As above, a Reserved word that is not 0 is reported but does not stop the
                   // value from being stored.
                   PropertyAddress address;
                   address.Target = PropertyTarget::Group;
                   address.Object = w;
                   address.GroupId = record->GroupId;
                   address.Key = record->Key;
                   return StoreProperty(address, record->Value, summary);
                 });

  // Messages, notices, the communication log.
  AddHostService("System/Session/ReceiveMessage",
                 [this](uintptr_t w, uintptr_t l, std::string& summary, ErrorList& errors) -> intptr_t {
                   std::optional<ReceivedMessage> message = DecodeMessageInfo(l, errors);
                   if (!message) return 0;
                   // The session comes from w rather than from the decoded record, and must be
                   // filled in before the message is kept or handed on.
                   message->Session = w;
                   summary = message->Sender + ": " + ToUtf8(message->Text);
                   // A message for an unknown session is neither kept nor passed to OnMessage, but
                   // its text is already in the summary.
                   if (!Objects_.Exists(ObjectKind::Session, w)) {
                     summary += " (unknown session)";
                     return 0;
                   }
                   {
                     std::lock_guard lock(Mutex_);
                     if (Options_.KeepRecords) Messages_.push_back(*message);
                   }
                   // Called after the block above has released Mutex_, so a handler that calls
                   // back into the host does not arrive with the lock held. OnNotice and OnLogLine
                   // are called the same way.
                   if (OnMessage) OnMessage(*message);
                   return 1;
                 });
  AddHostService("UI/Notify", [this](uintptr_t w, uintptr_t, std::string& summary, ErrorList& errors) -> intptr_t {
    // A notice belongs to no object, so its record comes in w and l is unused.
    std::optional<Notice> notice = DecodeNotifyInfo(w, errors);
    if (!notice) return 0;
    summary = "kind " + std::to_string(notice->Kind) + " \"" + ToUtf8(notice->Text) + "\"" +
              (notice->OnClick ? " clickable" : "");
    {
      // Without KeepRecords nothing is added to the list, so it does not grow in a long run;
      // OnNotice is still called.
      std::lock_guard lock(Mutex_);
      if (Options_.KeepRecords) Notices_.push_back(*notice);
    }
    if (OnNotice) OnNotice(*notice);
    return 1;
  });
  AddHostService("Addin/ComLog/Log", [this](uintptr_t w, uintptr_t, std::string& summary, ErrorList& errors) -> intptr_t {
    if (w == 0) {
      errors.push_back("null log line");
      return 0;
    }
    std::string line = Text8(w, "log line", errors);
    summary = line;
    {
      // One lock covers the list and the file, so lines logged from several threads stay whole and
      // in the same order in both.
      std::lock_guard lock(Mutex_);
      if (Options_.KeepRecords) LogLines_.push_back(line);
      if (LogFile_.is_open()) {
        LogFile_ << line << '\n';
        // Flushed after each line so that the last lines are in the file even if the process ends
        // abruptly.
        LogFile_.flush();
      }
    }
    if (OnLogLine) OnLogLine(line);
    return 1;
  });

  // The FileIO add-in.
  AddHostService("AddIn/FileIO/Create", [this](uintptr_t w, uintptr_t, std::string& summary, ErrorList& errors) {
    std::string name = Text8(w, "file name", errors);
    // The add-in decides the folder: a plug-in passes the name alone.
    if (HasFolderPart(name)) errors.push_back("file name with a folder part: " + name);
    // Looked up before the file is created; 0 means that no offer under way matches the name, and
    // the file is then created without a session.
    uintptr_t fileSession = ReceivingFileSession(name);
    uintptr_t handle = FileIO_.Create(name);
    summary = name + (handle ? "" : " refused");
    if (handle && fileSession) {
      std::lock_guard lock(Mutex_);
      // Recorded only for a file really created. Until Close removes the entry,
      // ReceivingFileSession no longer offers this session to another Create.
      ReceivedFiles_[handle] = fileSession;
    }
    return static_cast<intptr_t>(handle);
  });
  AddHostService("AddIn/FileIO/Open", [this](uintptr_t w, uintptr_t, std::string& summary, ErrorList& errors) {
    std::string path = Text8(w, "file path", errors);
    // Unlike Create, this takes a full path, as a file to send lies wherever the user picked it;
    // it gets no entry in ReceivedFiles_.
    uintptr_t handle = FileIO_.Open(path);
    summary = path + (handle ? "" : " not opened");
    return static_cast<intptr_t>(handle);
  });
  AddHostService("AddIn/FileIO/Read",
                 [this](uintptr_t w, uintptr_t l, std::string& summary, ErrorList& errors) -> intptr_t {
                   std::optional<FileIORecordData> record = DecodeFileIORecord(l, errors);
                   if (!record) return 0;
                   RequireOpen(FileIO_, w, errors);
                   // The bytes go straight into the plug-in's own buffer, which must have room for
                   // Count bytes.
                   int32_t read = FileIO_.Read(w, reinterpret_cast<void*>(record->Bytes), record->Count);
                   summary = "handle " + std::to_string(w) + " up to " + std::to_string(record->Count);
                   // 0 can mean the end of the file, a failure or a handle not open for reading;
                   // only a handle that is not open at all also leaves an error from RequireOpen.
                   return read;
                 });
  AddHostService("AddIn/FileIO/Append",
                 [this](uintptr_t w, uintptr_t l, std::string& summary, ErrorList& errors) -> intptr_t {
                   std::optional<FileIORecordData> record = DecodeFileIORecord(l, errors);
                   if (!record) return 0;
                   RequireOpen(FileIO_, w, errors);
                   bool written = FileIO_.Append(w, reinterpret_cast<const void*>(record->Bytes), record->Count);
                   summary = "handle " + std::to_string(w) + " " + std::to_string(record->Count) + " bytes" +
                             (written ? "" : " not written");
                   // Returns 1 or 0, not the number of bytes, which the summary gives as asked
                   // for.
                   return written;
                 });
  AddHostService("AddIn/FileIO/Close", [this](uintptr_t w, uintptr_t, std::string& summary, ErrorList& errors) -> intptr_t {
    // Checked before closing, since afterwards no handle would count as open.
    RequireOpen(FileIO_, w, errors);
    uintptr_t fileSession = 0;
    {
      std::lock_guard lock(Mutex_);
      if (auto it = ReceivedFiles_.find(w); it != ReceivedFiles_.end()) {
        fileSession = it->second;
        // The entry goes whatever the outcome, which frees the session for another Create. The
        // session is copied out first because the state is looked up after the lock is released.
        ReceivedFiles_.erase(it);
      }
    }
    // A file received is kept when its transfer completed; one whose transfer failed, was
    // cancelled or is still under way (the plug-in drops it) goes.
    bool complete = !fileSession || FileSessionInt(fileSession, FileStateKey) == FileCompleted;
    FileIOAddIn::Closed closed = FileIO_.Close(w, complete);
    summary = "handle " + std::to_string(w) + (closed.WasOpen ? "" : " unknown");
    // The place is taken from the result because it can differ from the name asked for, such as "a
    // (1).txt" when "a.txt" was taken.
    if (!closed.SavedAs.empty()) summary += " saved as " + PathToUtf8(closed.SavedAs);
    // Told only about files that belong to a file session and were put in place, not about files
    // sent or dropped.
    if (fileSession && !closed.SavedAs.empty() && OnFileSaved) OnFileSaved(fileSession, closed.SavedAs);
    // Says whether the handle was open, not whether a file was kept: closing a cancelled reception
    // also returns 1.
    return intptr_t(closed.WasOpen);
  });
}

}  // namespace kivhost
