#include "FileIOAddIn.h"

#include <fcntl.h>

#include <cerrno>

#include "HostPaths.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <stdio.h>
#include <unistd.h>
#endif

namespace kivhost {
namespace {

constexpr int MaxNumber = 999;

// The file, created for writing only where nothing of that name exists: an existing file, folder
// or link (dangling or not) makes it fail with EEXIST.
std::FILE* CreateNew(const std::filesystem::path& file) {
#ifdef _WIN32
  int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (fd >= 0 && !stream) _close(fd);
#else
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  std::FILE* stream = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (fd >= 0 && !stream) close(fd);
#endif
  return stream;
}

enum class Rename { Done, Taken, Failed };

// Renames without ever replacing what is at the new name.
Rename RenameNew(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
  if (MoveFileExW(from.c_str(), to.c_str(), 0)) return Rename::Done;
  DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Rename::Taken : Rename::Failed;
#else
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Rename::Done;
  if (errno == EEXIST) return Rename::Taken;
  // A file system without it: a hard link is just as exclusive.
  if (link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? Rename::Taken : Rename::Failed;
  unlink(from.c_str());
  return Rename::Done;
#endif
}

bool Taken(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found;
}

std::filesystem::path WithPart(std::filesystem::path file) { return file += ".part"; }

}  // namespace

FileIOAddIn::FileIOAddIn(std::filesystem::path downloadsFolder) : Downloads_(std::move(downloadsFolder)) {}

FileIOAddIn::~FileIOAddIn() {
  for (const auto& [handle, open] : Files_) {
    if (!open->Writing) continue;
    open->File.reset();
    std::error_code ignored;
    std::filesystem::remove(PartOf(*open), ignored);
  }
}

bool FileIOAddIn::IsPlainFileName(const std::string& name) {
  if (name.empty() || name == ".") return false;
  if (name.find_first_of("/\\:") != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

uintptr_t FileIOAddIn::Add(std::shared_ptr<OpenFile> open) {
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

std::filesystem::path FileIOAddIn::Numbered(const std::filesystem::path& name, int number) const {
  if (number == 0) return Downloads_ / name;
  std::filesystem::path numbered = name.stem();
  numbered += " (" + std::to_string(number) + ")";
  numbered += name.extension();
  return Downloads_ / numbered;
}

std::filesystem::path FileIOAddIn::PartOf(const OpenFile& file) const { return WithPart(Numbered(file.Name, file.Number)); }

uintptr_t FileIOAddIn::Create(const std::string& name) {
  if (!IsPlainFileName(name)) return 0;
  std::error_code error;
  std::filesystem::create_directories(Downloads_, error);
  auto open = std::make_shared<OpenFile>();
  open->Writing = true;
  open->Name = PathFromAnsi(name);
  for (; open->Number <= MaxNumber; ++open->Number) {
    std::filesystem::path file = Numbered(open->Name, open->Number);
    if (Taken(file)) continue;
    open->File.reset(CreateNew(WithPart(file)));
    if (open->File) {
      // Every append is flushed at once: a write buffer would only split it in two calls.
      std::setvbuf(open->File.get(), nullptr, _IONBF, 0);
      return Add(std::move(open));
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

uintptr_t FileIOAddIn::Open(const std::string& path) {
  if (path.empty()) return 0;
  std::filesystem::path file = PathFromAnsi(path);
#ifdef _WIN32
  std::FILE* stream = _wfopen(file.c_str(), L"rb");
#else
  std::FILE* stream = std::fopen(file.c_str(), "rb");
#endif
  if (!stream) return 0;
  auto open = std::make_shared<OpenFile>();
  // Files are read a block of about 2 KiB at a time: a large buffer saves system calls (the C
  // library honours the size only with a buffer of the caller's).
  open->ReadBuffer = std::make_unique<char[]>(ReadBufferBytes);
  std::setvbuf(stream, open->ReadBuffer.get(), _IOFBF, ReadBufferBytes);
  open->File.reset(stream);
  return Add(std::move(open));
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

// The name reserved at creation, or the next free one if something took it since (one whose
// .part shows another file coming in is not free); empty when the file stays where it is.
std::filesystem::path FileIOAddIn::PutInPlace(OpenFile& file, const std::filesystem::path& part) const {
  for (int reserved = file.Number; file.Number <= MaxNumber; ++file.Number) {
    std::filesystem::path target = Numbered(file.Name, file.Number);
    if (file.Number != reserved && Taken(WithPart(target))) continue;
    switch (RenameNew(part, target)) {
      case Rename::Done: return target;
      case Rename::Taken: continue;
      case Rename::Failed: return {};
    }
  }
  return {};
}

FileIOAddIn::Closed FileIOAddIn::Close(uintptr_t handle, bool complete) {
  std::shared_ptr<OpenFile> open;
  {
    std::lock_guard lock(Mutex_);
    auto it = Files_.find(handle);
    if (it == Files_.end()) return {};
    open = std::move(it->second);
    Files_.erase(it);
  }
  // A read or write still under way on another thread finishes first.
  std::lock_guard lock(open->Mutex);
  Closed closed{true, {}};
  bool written = std::fclose(open->File.release()) == 0;
  if (!open->Writing) return closed;
  std::filesystem::path part = PartOf(*open);
  if (complete && written) {
    // A file complete but impossible to rename keeps its bytes under the name it was written as.
    closed.SavedAs = PutInPlace(*open, part);
    if (closed.SavedAs.empty()) closed.SavedAs = part;
    return closed;
  }
  std::error_code ignored;
  std::filesystem::remove(part, ignored);
  return closed;
}

bool FileIOAddIn::IsOpen(uintptr_t handle) const { return Find(handle) != nullptr; }

size_t FileIOAddIn::OpenCount() const {
  std::lock_guard lock(Mutex_);
  return Files_.size();
}

}  // namespace kivhost
