// The host's FileIO add-in, which decides where received files are stored and reads the files the
// user sends. Its services are looked up once, on the main thread, when the object is made; the
// calls may then come from any thread (the file sender thread reads through it).
#pragma once

#include <cstdint>
#include <string>

#include "frame/KivInfo.h"

struct TKivFileIORecord {
  std::int32_t Size;
  std::int32_t Count;
  void* Bytes;
};

#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(TKivFileIORecord) == 12);
#else
static_assert(sizeof(TKivFileIORecord) == 16, "the pointer field is 8 bytes on the 64-bit build");
#endif

class TKivFileIO : public TKivInfoBase {
 public:
  // No add-in: every call answers 0 and does nothing.
  TKivFileIO() : TKivFileIO(TKivPluginInitInfo{}) {}
  explicit TKivFileIO(const TKivPluginInitInfo& table);

  // A handle for writing a new file of that bare name, or 0.
  TKivWord Create(const std::string& name) const;
  // A handle for reading the file at that full path, or 0.
  TKivWord Open(const std::string& path) const;
  // Bytes placed in buffer (at most size); below 1 at the end of the file or on failure.
  std::int32_t Read(TKivWord file, void* buffer, std::int32_t size) const;
  void Append(TKivWord file, const void* bytes, std::int32_t count) const;
  void Close(TKivWord file) const;

 private:
  TKivWord CreateService;
  TKivWord OpenService;
  TKivWord ReadService;
  TKivWord AppendService;
  TKivWord CloseService;
};
