// A FileIO add-in of the tests' own behind a host function table: files created are kept in
// memory by name, files opened for reading are given by path beforehand. Safe from any thread,
// as the file sender thread reads through it. One instance at a time (the table's procedures find
// it through a static pointer, having no context of their own).
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "frame/KivFileIO.h"

class TFakeFileIO {
 public:
  TFakeFileIO() { Current() = this; }
  ~TFakeFileIO() { Current() = nullptr; }
  TFakeFileIO(const TFakeFileIO&) = delete;
  TFakeFileIO& operator=(const TFakeFileIO&) = delete;

  TKivPluginInitInfo Table() const {
    TKivPluginInitInfo table{};
    table.GetService = &GetService;
    table.CallService = &CallService;
    return table;
  }

  // Forgets every file, open or not, and refuses nothing.
  void Reset() {
    std::lock_guard lock(Mutex_);
    Readable_.clear();
    Created_.clear();
    Open_.clear();
    Refuse_ = false;
    Appends_ = 0;
  }
  void AddReadable(const std::string& path, std::string content) {
    std::lock_guard lock(Mutex_);
    Readable_[path] = std::move(content);
  }
  void RefuseCreate() {
    std::lock_guard lock(Mutex_);
    Refuse_ = true;
  }
  // What was written into the file created under that name ("" when none was).
  std::string Written(const std::string& name) const {
    std::lock_guard lock(Mutex_);
    auto found = Created_.find(name);
    return found == Created_.end() ? std::string() : found->second;
  }
  std::vector<std::string> CreatedNames() const {
    std::lock_guard lock(Mutex_);
    std::vector<std::string> names;
    for (const auto& entry : Created_) names.push_back(entry.first);
    return names;
  }
  int OpenFiles() const {
    std::lock_guard lock(Mutex_);
    return static_cast<int>(Open_.size());
  }
  int Appends() const {
    std::lock_guard lock(Mutex_);
    return Appends_;
  }

 private:
  enum Service : TKivWord { Create = 1, OpenForRead, Read, Append, Close };
  struct OpenFile {
    std::string Name;  // of a file written
    std::string Content;  // of a file read
    std::size_t ReadAt = 0;
    bool Writing = false;
  };

  static TFakeFileIO*& Current() {
    static TFakeFileIO* current = nullptr;
    return current;
  }

  static TKivWord KIVAPI GetService(const char* name) {
    static const std::map<std::string, TKivWord> services = {
        {"AddIn/FileIO/Create", Create}, {"AddIn/FileIO/Open", OpenForRead}, {"AddIn/FileIO/Read", Read},
        {"AddIn/FileIO/Append", Append}, {"AddIn/FileIO/Close", Close}};
    auto found = services.find(name);
    return found == services.end() ? 0 : found->second;
  }

  static std::intptr_t KIVAPI CallService(TKivWord service, TKivWord wParam, TKivWord lParam) {
    TFakeFileIO* self = Current();
    return self ? self->Call(service, wParam, lParam) : 0;
  }

  std::intptr_t Call(TKivWord service, TKivWord wParam, TKivWord lParam) {
    std::lock_guard lock(Mutex_);
    auto* record = reinterpret_cast<TKivFileIORecord*>(lParam);
    switch (service) {
      case Create: {
        if (Refuse_) return 0;
        std::string name = reinterpret_cast<const char*>(wParam);
        Created_[name].clear();
        Open_[NextHandle_] = OpenFile{name, {}, 0, true};
        return static_cast<std::intptr_t>(NextHandle_++);
      }
      case OpenForRead: {
        auto found = Readable_.find(reinterpret_cast<const char*>(wParam));
        if (found == Readable_.end()) return 0;
        Open_[NextHandle_] = OpenFile{{}, found->second, 0, false};
        return static_cast<std::intptr_t>(NextHandle_++);
      }
      case Read: {
        auto file = Open_.find(wParam);
        if (file == Open_.end() || file->second.Writing || record->Size != sizeof(TKivFileIORecord)) return 0;
        OpenFile& open = file->second;
        std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(record->Count), open.Content.size() - open.ReadAt);
        std::memcpy(record->Bytes, open.Content.data() + open.ReadAt, count);
        open.ReadAt += count;
        return static_cast<std::intptr_t>(count);
      }
      case Append: {
        ++Appends_;
        auto file = Open_.find(wParam);
        if (file == Open_.end() || !file->second.Writing || record->Size != sizeof(TKivFileIORecord)) return 0;
        Created_[file->second.Name].append(static_cast<const char*>(record->Bytes), static_cast<std::size_t>(record->Count));
        return 1;
      }
      case Close:
        return Open_.erase(wParam);
    }
    return 0;
  }

  mutable std::mutex Mutex_;
  std::map<std::string, std::string> Readable_;
  std::map<std::string, std::string> Created_;
  std::map<TKivWord, OpenFile> Open_;
  TKivWord NextHandle_ = 100;
  bool Refuse_ = false;
  int Appends_ = 0;
};
