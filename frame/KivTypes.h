// The host's declarations: calling convention, the function table, service procedures and every
// record that crosses between host and plug-in. Records are 32-bit words; pointer fields (and the
// notice's click data) are machine words, so on the 64-bit POSIX build they are 8 bytes, naturally
// aligned, and the records grow accordingly.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define KIVAPI __stdcall
#else
#define KIVAPI
#endif

using TKivWord = std::uintptr_t;
using TKivServiceProc = std::intptr_t(KIVAPI*)(TKivWord wParam, TKivWord lParam);
using TKivClickProc = std::intptr_t(KIVAPI*)(TKivWord clickData);

// The host's function table: nine machine words, of which four are called.
struct TKivPluginInitInfo {
  TKivWord Word0;
  std::intptr_t(KIVAPI* CreateService)(const char* name, TKivServiceProc proc);
  TKivWord(KIVAPI* GetService)(const char* name);
  std::intptr_t(KIVAPI* CallService)(TKivWord service, TKivWord wParam, TKivWord lParam);
  TKivWord Word4;
  TKivWord Word5;
  TKivWord Word6;
  std::intptr_t(KIVAPI* HookEvent)(const char* name, TKivServiceProc proc);
  TKivWord Word8;
};

enum TKivValueKind : std::int32_t { KivText = 1, KivInteger = 2, KivBoolean = 3 };

struct TKivInfoValue {
  std::int32_t Kind;
  const void* Data;
  std::int32_t Size;
};

struct TKivObjectInfo {
  std::int32_t Size;
  std::int32_t Key;
  const TKivInfoValue* Value;
};

struct TKivMemberInfo {
  std::int32_t Size;
  std::int32_t ListType;
  const char* SignInName;
  std::int32_t Key;
  const TKivInfoValue* Value;
  std::int32_t Flags;
};

struct TKivGroupInfo {
  std::int32_t Size;
  std::int32_t GroupId;
  std::int32_t Key;
  const TKivInfoValue* Value;
  std::int32_t Reserved;
};

struct TKivNotifyInfo {
  std::int32_t Size;
  const char16_t* Text;
  std::int32_t MinusOne;
  std::int32_t Kind;
  std::int32_t Zero;
  TKivClickProc OnClick;
  TKivWord ClickData;
};

struct TKivContactRecord {
  std::int32_t Size;
  std::int32_t ListType;
  const char* SignInName;
};

// The font of a chat message: handed over with every message, both ways. -1 in a numeric field
// means none; Style bits: 2 bold, 4 italic, 8 underline, 16 strike-out.
struct TKivFontInfo {
  std::int32_t First;  // not read; 0 when the plug-in passes the record
  const char16_t* FontName;
  std::int32_t Charset;
  std::int32_t FontSize;
  std::int32_t Color;      // BGR: red in the low byte
  std::int32_t BackColor;  // BGR
  std::uint32_t Style;
};

// A chat message: Sender is set by the plug-in for a received message and not read on sending.
struct TKivMessageInfo {
  std::int32_t Size;
  const char* Sender;
  const char16_t* Text;
  const TKivFontInfo* Font;
  std::int32_t Reserved;
};

// Records that the host passes in; only the words named are read.
struct TKivMenuInfo {
  std::int32_t Size;
  std::int32_t Request;
  std::int32_t Word2;
  const char* SignInName;
  TKivInfoValue* Caption;
  std::int32_t Word5;
};

struct TKivConnectRecord {
  std::int32_t Size;
  const char* SignInName;
  const char* Password;
  std::int32_t Status;
  std::int32_t Word4;
};

struct TKivStatusRecord {
  std::int32_t Size;
  std::int32_t Status;
  std::int32_t Word2;
  std::int32_t Word3;
};

struct TKivNameRecord {
  std::int32_t Size;
  const char16_t* Name;
};

struct TKivMemberRecord {
  std::int32_t Size;
  std::int32_t ListType;
  const char* SignInName;
};

struct TKivMemberGroupRecord {
  std::int32_t Size;
  const char* SignInName;
  std::int32_t GroupId;
};

struct TKivGroupNameRecord {
  std::int32_t Size;
  std::int32_t GroupId;
  const char16_t* Name;
};

struct TKivSessionRequest {
  std::int32_t Size;
  const char* SignInName;  // the contact to chat with
};

// The file the user sends (the file session Open service); the full path is Folder then FileName.
struct TKivFileOpenInfo {
  std::int32_t Size;     // not read
  const char* FileName;  // without any folder
  const char* Folder;    // ending with a path separator
};

// On the product (32-bit Windows) these are the host's sizes; elsewhere they follow the pointer size.
#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(TKivPluginInitInfo) == 36);
static_assert(sizeof(TKivInfoValue) == 12);
static_assert(sizeof(TKivObjectInfo) == 12);
static_assert(sizeof(TKivMemberInfo) == 24);
static_assert(sizeof(TKivGroupInfo) == 20);
static_assert(sizeof(TKivNotifyInfo) == 28);
static_assert(sizeof(TKivContactRecord) == 12);
static_assert(sizeof(TKivMenuInfo) == 24);
static_assert(sizeof(TKivFontInfo) == 28);
static_assert(sizeof(TKivMessageInfo) == 20);
static_assert(sizeof(TKivFileOpenInfo) == 12);
#else
static_assert(sizeof(void*) == 8, "pointer fields are 8 bytes on the 64-bit build");
static_assert(sizeof(TKivPluginInitInfo) == 72);
static_assert(sizeof(TKivInfoValue) == 24);
static_assert(sizeof(TKivObjectInfo) == 16);
static_assert(sizeof(TKivMemberInfo) == 40);
static_assert(sizeof(TKivGroupInfo) == 32);
static_assert(sizeof(TKivNotifyInfo) == 48);
static_assert(sizeof(TKivContactRecord) == 16);
static_assert(sizeof(TKivMenuInfo) == 40);
static_assert(sizeof(TKivFontInfo) == 40);
static_assert(sizeof(TKivMessageInfo) == 40);
static_assert(sizeof(TKivFileOpenInfo) == 24);
#endif
static_assert(offsetof(TKivPluginInitInfo, HookEvent) == 7 * sizeof(TKivWord));
