/*
 * Wraps the host's five file services: the constructor looks up each once, and every method passes
 * its arguments to one of them through Call, which answers 0 for a service that was not found.
 * Create or Open gives the handle that the other three take.
 */
#include "frame/KivFileIO.h"

TKivFileIO::TKivFileIO(const TKivPluginInitInfo& table)
    : TKivInfoBase(table),
      CreateService(GetService("AddIn/FileIO/Create")),
      OpenService(GetService("AddIn/FileIO/Open")),
      ReadService(GetService("AddIn/FileIO/Read")),
      AppendService(GetService("AddIn/FileIO/Append")),
      CloseService(GetService("AddIn/FileIO/Close")) {}

TKivWord TKivFileIO::Create(const std::string& name) const {
  return static_cast<TKivWord>(Call(CreateService, reinterpret_cast<TKivWord>(name.c_str()), nullptr));
}

TKivWord TKivFileIO::Open(const std::string& path) const {
  return static_cast<TKivWord>(Call(OpenService, reinterpret_cast<TKivWord>(path.c_str()), nullptr));
}

std::int32_t TKivFileIO::Read(TKivWord file, void* buffer, std::int32_t size) const {
  TKivFileIORecord record{sizeof(TKivFileIORecord), size, buffer};
  return static_cast<std::int32_t>(Call(ReadService, file, &record));
}

void TKivFileIO::Append(TKivWord file, const void* bytes, std::int32_t count) const {
  // Read and Append share one record type with a non-const pointer, hence the cast; the record
  // lasts only for this call.
  TKivFileIORecord record{sizeof(TKivFileIORecord), count, const_cast<void*>(bytes)};
  Call(AppendService, file, &record);
}

void TKivFileIO::Close(TKivWord file) const { Call(CloseService, file, nullptr); }
