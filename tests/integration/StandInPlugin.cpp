// A small plug-in of the tests' own: it exports the three functions, registers a few services and,
// when asked, calls the host services with records laid out by the compiler (the natural C layout),
// so that the host's own byte-by-byte layouts are checked against an independent description.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kivsys.h"

#ifdef _WIN32
// Host and plug-in must agree on the calling convention. On 32-bit Windows __stdcall makes the
// called function clear the stack, so a mismatch would corrupt it.
#define KIVAPI __stdcall
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define KIVAPI
// Default visibility keeps the function exported even when the build hides symbols, and extern "C"
// keeps its name free of C++ mangling so that it can be looked up.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using ServiceProc = intptr_t(KIVAPI*)(uintptr_t, uintptr_t);
using CreateServiceProc = intptr_t(KIVAPI*)(const char*, ServiceProc);
using GetServiceProc = uintptr_t(KIVAPI*)(const char*);
using CallServiceProc = intptr_t(KIVAPI*)(uintptr_t, uintptr_t, uintptr_t);

// Carries a property's value by pointer. Kind 1 is used with UTF-16 text, 2 with a 32-bit integer
// and 3 with a one-byte boolean; Size counts bytes, not characters.
struct InfoValue {
  uint32_t Kind;
  const void* Data;
  uint32_t Size;
};
// Size comes first in this and most of the other records, and the sender fills it with sizeof.
// With 8-byte pointers this one is 16 bytes, with 4-byte pointers 12.
struct ObjectInfo {
  uint32_t Size;
  uint32_t Key;
  const InfoValue* Value;
};
// Serves connection members and session members alike; RunScenario sets ListType and Flags to 0
// for the latter. With 8-byte pointers there are 4 bytes of padding after Key and after Flags, 40
// bytes in all.
struct MemberInfo {
  uint32_t Size;
  uint32_t ListType;
  const char* SignInName;
  uint32_t Key;
  const InfoValue* Value;
  uint32_t Flags;
};
struct GroupInfo {
  uint32_t Size;
  int32_t GroupId;
  uint32_t Key;
  const InfoValue* Value;
  uint32_t Reserved;
};
struct ContactRecord {
  uint32_t Size;
  uint32_t ListType;
  const char* SignInName;
};
// OnClick is called later with ClickData, so whatever that word refers to must outlive the call
// that shows the notice.
struct NotifyInfo {
  uint32_t Size;
  const char16_t* Text;
  int32_t MinusOne;
  int32_t Kind;
  int32_t Zero;
  intptr_t(KIVAPI* OnClick)(uintptr_t);
  uintptr_t ClickData;
};
// Unlike the other records, this one is filled with 0 in its first word, not with its size.
struct FontInfo {
  uint32_t First;
  const char16_t* FontName;
  int32_t Charset, FontSize, Color, BackColor;
  uint32_t Style;
};
struct MessageInfo {
  uint32_t Size;
  const char* Sender;
  const char16_t* Text;
  const FontInfo* Font;
  uint32_t Reserved;
};
// Bytes needs no terminator, since Count gives the length.
struct FileIORecord {
  uint32_t Size;
  uint32_t Count;
  const void* Bytes;
};
struct ConnectRecord {
  uint32_t Size;
  const char* SignInName;
  const char* Password;
  uint32_t Status;
  uint32_t Word4;
};
struct MenuInfo {
  uint32_t Size;
  uint32_t Request;
  uint32_t Word2;
  const char* SignInName;
  InfoValue* Caption;
  uint32_t Word5;
};

// The host's function table, copied by Initialize. Call jumps through it without a check, so
// nothing may use Call before that.
uintptr_t Table[9];
// Makes a repeated Initialize or Terminate do nothing.
bool Initialized = false;

// Looks the service up by name on every call, so no handle can go stale. A name the host doesn't
// know gives 0, which looks the same as a service answering 0.
intptr_t Call(const char* name, uintptr_t wParam, uintptr_t lParam) {
  uintptr_t handle = reinterpret_cast<GetServiceProc>(Table[2])(name);
  if (!handle) return 0;
  return reinterpret_cast<CallServiceProc>(Table[3])(handle, wParam, lParam);
}
// Turns a pointer into the plain word that services take. The service gets no type and no
// ownership, so the object must live until the call returns.
template <typename T>
uintptr_t Word(const T* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

void Log(const char* line) { Call("Addin/ComLog/Log", Word(line), 0); }

// Adds one so that the answer proves the data arrived: 41 in the notice comes back as 42.
intptr_t KIVAPI Clicked(uintptr_t data) {
  return static_cast<intptr_t>(data) + 1;
}

void Posted(void*) { Log("-\tposted work ran"); }

// Runs a little of everything a protocol plug-in does; answers the connection handle.
intptr_t KIVAPI RunScenario(uintptr_t, uintptr_t) {
  intptr_t connection = Call("System/Connection/Create", Word("STANDIN"), 0);
  // Everything below hangs on this handle, so a refusal ends the scenario before it leaves a
  // trace.
  if (!connection) return 0;
  const char16_t* caption = u"STANDIN(1)";
  // The size includes the terminator: 10 characters and a zero, 11 × 2 = 22 bytes.
  InfoValue text{1, caption, 22};
  ObjectInfo objectInfo{sizeof(ObjectInfo), 2001, &text};
  // The records live on this function's stack, so they are valid only until it returns.
  Call("System/Connection/SetInfo", connection, Word(&objectInfo));

  ContactRecord contact{sizeof(ContactRecord), 2, "bob@example.com"};
  Call("System/Connection/Members/Add", connection, Word(&contact));
  int32_t status = 1;
  InfoValue integer{2, &status, 4};
  MemberInfo memberInfo{sizeof(MemberInfo), 2, "bob@example.com", 1002, &integer, 2};
  Call("System/Connection/Members/SetInfo", connection, Word(&memberInfo));

  Call("System/Connection/Groups/Add", connection, 3);
  unsigned char yes = 1;
  InfoValue boolean{3, &yes, 1};
  GroupInfo groupInfo{sizeof(GroupInfo), 3, 1002, &boolean, 0};
  Call("System/Connection/Groups/SetInfo", connection, Word(&groupInfo));

  Log("C\tVER 1 MSNP8 CVR0");
  NotifyInfo notice{sizeof(NotifyInfo), u"hello from the stand-in", -1, 0, 0, &Clicked, 41};
  Call("UI/Notify", Word(&notice), 0);

  intptr_t session = Call("System/Session/Create", connection, 0);
  Call("System/Session/Members/Add", session, Word("bob@example.com"));
  unsigned char no = 0;
  InfoValue typing{3, &no, 1};
  MemberInfo sessionMember{sizeof(MemberInfo), 0, "bob@example.com", 1008, &typing, 0};
  Call("System/Session/Members/SetInfo", session, Word(&sessionMember));
  FontInfo font{0, u"Arial", 0, 10, 255, -1, 2 | 8};
  MessageInfo message{sizeof(MessageInfo), "bob@example.com", u"hi there", &font, 0};
  Call("System/Session/ReceiveMessage", session, Word(&message));

  intptr_t file = Call("AddIn/FileIO/Create", Word("standin.txt"), 0);
  FileIORecord chunk{sizeof(FileIORecord), 5, "hello"};
  Call("AddIn/FileIO/Append", file, Word(&chunk));
  Call("AddIn/FileIO/Close", file, 0);

  // Posted runs from the host's loop after this call has returned. Terminate cancels it by the
  // same function and data pair, so the two must stay equal.
  kivsys_post(&Posted, nullptr);
  return connection;
}

// Reads a Connect record the host built and reports what it found as a log line.
intptr_t KIVAPI ReadConnect(uintptr_t wParam, uintptr_t) {
  const auto* record = reinterpret_cast<const ConnectRecord*>(wParam);
  char line[256];
  // The format is compared word for word by the test. A line too long for the buffer is cut short
  // but still terminated.
  std::snprintf(line, sizeof line, "-\tconnect %u %s %s %u", record->Size, record->SignInName, record->Password,
                record->Status);
  Log(line);
  return 1;
}

// Sends a message record from the host back to the host as a received message of session wParam.
intptr_t KIVAPI EchoMessage(uintptr_t wParam, uintptr_t lParam) {
  // A shallow copy: text and font still point into the host's record, which must stay alive until
  // the call below returns. Only the size and the sender are replaced, and the host's record is
  // left untouched.
  MessageInfo copy = *reinterpret_cast<const MessageInfo*>(lParam);
  copy.Size = sizeof(MessageInfo);
  copy.Sender = "echo@example.com";
  return Call("System/Session/ReceiveMessage", wParam, Word(&copy));
}

// A contact menu entry: its caption on request 0.
intptr_t KIVAPI Menu(uintptr_t, uintptr_t lParam) {
  // Static, because the record keeps a pointer to the text after this function returns.
  static const char16_t caption[] = u"Echo";
  auto* menu = reinterpret_cast<MenuInfo*>(lParam);
  // Size again includes the terminator, (4 + 1) × 2 = 10 bytes. For any other request the record
  // stays as it was.
  if (menu->Request == 0) *menu->Caption = InfoValue{1, caption, sizeof caption};
  return 1;
}

intptr_t KIVAPI ModulesLoaded(uintptr_t, uintptr_t) {
  Log("-\tmodules loaded");
  return 0;
}

// Indexed by GetPluginInfo; the empty texts at 4 and 5 make it answer 0.
const char* const InfoTexts[7] = {"0.2.3", "Protocol/STANDIN", "STANDIN", "Stand-in plug-in", "", "", "0.1"};

}  // namespace

// Copies at most size - 1 characters, always terminates them and answers the length without the
// terminator. With size 5, index 1 gives "Prot" and 4. If it answers 0, the buffer is left
// unwritten.
STANDIN_EXPORT int32_t KIVAPI GetPluginInfo(int32_t index, char* buffer, int32_t size) {
  if (index < 0 || index > 6 || !InfoTexts[index][0] || size < 1) return 0;
  int32_t length = 0;
  for (; length < size - 1 && InfoTexts[index][length]; ++length) buffer[length] = InfoTexts[index][length];
  buffer[length] = 0;
  return length;
}

STANDIN_EXPORT int32_t KIVAPI Initialize(uintptr_t* table) {
  if (Initialized) return 0;
  Initialized = true;
  // The words are copied, so the plug-in doesn't depend on the host's array staying where it is.
  std::memcpy(Table, table, sizeof Table);
  auto create = reinterpret_cast<CreateServiceProc>(Table[1]);
  create("Protocol/STANDIN/Run", &RunScenario);
  create("Protocol/STANDIN/ReadConnect", &ReadConnect);
  create("Protocol/STANDIN/EchoMessage", &EchoMessage);
  create("Protocol/STANDIN/Menu", &Menu);
  // Word 7 hooks an event and takes a name and a function just like word 1, hence the same cast.
  reinterpret_cast<CreateServiceProc>(Table[7])("System/OnModulesLoaded", &ModulesLoaded);
  return 0;
}

STANDIN_EXPORT int32_t KIVAPI Terminate() {
  if (!Initialized) return 0;
  Initialized = false;
  // Work still queued would otherwise call Posted after the module's code may be gone.
  kivsys_cancel_posts(&Posted, nullptr);
  // Table stays filled, so logging still works here although Initialized is already false.
  Log("-\tterminated");
  return 0;
}
