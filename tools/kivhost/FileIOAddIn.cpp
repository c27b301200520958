#include "FileIOAddIn.h"

#include "platform/CodePage.h"

namespace kivhost {
namespace {

// The name comes in the system code page: Windows paths are UTF-16, POSIX paths the bytes as they are.
std::FILE* CreateFileIn(const std::filesystem::path& folder, const std::string& name) {
#ifdef _WIN32
  std::u16string wide = platform::AnsiToUtf16(name);
  std::filesystem::path file = folder / std::wstring(wide.begin(), wide.end());
  return _wfopen(file.c_str(), L"wb");
#else
  return std::fopen((folder / name).c_str(), "wb");
#endif
}

}  // namespace

FileIOAddIn::FileIOAddIn(std::filesystem::path downloadsFolder) : Downloads_(std::move(downloadsFolder)) {}

bool FileIOAddIn::IsPlainFileName(const std::string& name) {
  if (name.empty() || name == ".") return false;
  if (name.find_first_of("/\\:") != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

uintptr_t FileIOAddIn::Add(std::FILE* file, bool writing) {
  if (!file) return 0;
  auto open = std::make_shared<OpenFile>();
  open->File.reset(file);
  open->Writing = writing;
  // Every append is flushed at once, so a write buffer would only split it in two calls. Files are
  // read a block of about 2 KiB at a time: a large buffer saves system calls (the C library
  // honours a size only with a buffer of the caller's).
  if (writing) {
    std::setvbuf(file, nullptr, _IONBF, 0);
  } else {
    open->ReadBuffer = std::make_unique<char[]>(ReadBufferBytes);
    std::setvbuf(file, open->ReadBuffer.get(), _IOFBF, ReadBufferBytes);
  }
  std::lock_guard lock(Mutex_);
  uintptr_t handle = NextHandle_++;
  Files_[handle] = std::move(open);
  return handle;
}

std::shared_ptr<FileIOAddIn::OpenFile> FileIOAddIn::Find(uintptr_t handle) const {
  std::lock_guard lock(Mutex_);
  auto it = Files_.find(handle);
  return it == Files_.end() ? nullptr : it->second;
}

uintptr_t FileIOAddIn::Create(const std::string& name) {
  if (!IsPlainFileName(name)) return 0;
  std::error_code error;
  std::filesystem::create_directories(Downloads_, error);
  return Add(CreateFileIn(Downloads_, name), true);
}

uintptr_t FileIOAddIn::Open(const std::string& path) {
  if (path.empty()) return 0;
  return Add(std::fopen(path.c_str(), "rb"), false);
}

int32_t FileIOAddIn::Read(uintptr_t handle, void* buffer, uint32_t count) {
  std::shared_ptr<OpenFile> open = Find(handle);
  if (!open || open->Writing || count == 0) return 0;
  std::lock_guard lock(open->Mutex);
  return static_cast<int32_t>(std::fread(buffer, 1, count, open->File.get()));
}

bool FileIOAddIn::Append(uintptr_t handle, const void* bytes, uint32_t count) {
  std::shared_ptr<OpenFile> open = Find(handle);
  if (!open || !open->Writing) return false;
  if (count == 0) return true;
  std::lock_guard lock(open->Mutex);
  // Flushed at once so that what arrived is on disk even if the transfer dies later.
  return std::fwrite(bytes, 1, count, open->File.get()) == count && std::fflush(open->File.get()) == 0;
}

bool FileIOAddIn::Close(uintptr_t handle) {
  std::shared_ptr<OpenFile> open;
  {
    std::lock_guard lock(Mutex_);
    auto it = Files_.find(handle);
    if (it == Files_.end()) return false;
    open = std::move(it->second);
    Files_.erase(it);
  }
  // A read or write still under way on another thread finishes first.
  std::lock_guard lock(open->Mutex);
  open->File.reset();
  return true;
}

bool FileIOAddIn::IsOpen(uintptr_t handle) const { return Find(handle) != nullptr; }

size_t FileIOAddIn::OpenCount() const {
  std::lock_guard lock(Mutex_);
  return Files_.size();
}

}  // namespace kivhost
