// The file input and output add-in: files received are created in the downloads folder (a bare
// file name only), files to send are opened where the user picked them. Names and paths come in
// the system code page. A file received never replaces or reaches through anything already in the
// folder: it takes the first free name among NAME, "STEM (1).EXT", "STEM (2).EXT" ..., is written
// as that name plus ".part", created exclusively and never through a link, and gets its name only
// when it is closed complete; closed incomplete it is removed. Handles are non-zero; every
// operation is safe from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kivhost {

class FileIOAddIn {
 public:
  explicit FileIOAddIn(std::filesystem::path downloadsFolder);
  // Files still being received are incomplete: they are removed.
  ~FileIOAddIn();
  FileIOAddIn(const FileIOAddIn&) = delete;
  FileIOAddIn& operator=(const FileIOAddIn&) = delete;

  // True for a name that stays inside the downloads folder: not empty, no "/" or "\", no "..",
  // no ":" (drive letters and alternate streams), and not ".".
  static bool IsPlainFileName(const std::string& name);

  const std::filesystem::path& DownloadsFolder() const { return Downloads_; }
  // The file for a file received, open for writing; 0 for a refused name or a failure.
  uintptr_t Create(const std::string& name);
  // Opens a file for reading by the path given; 0 on failure.
  uintptr_t Open(const std::string& path);
  // Bytes placed in buffer, 0 at the end, on failure or for a handle not open for reading.
  int32_t Read(uintptr_t handle, void* buffer, uint32_t count);
  // False for a handle not open for writing or a failed write.
  bool Append(uintptr_t handle, const void* bytes, uint32_t count);

  struct Closed {
    bool WasOpen = false;
    // A file received and complete: where it is now.
    std::filesystem::path SavedAs;
  };
  // A file received is put in place when complete, else removed; complete is not read for a file
  // being sent.
  Closed Close(uintptr_t handle, bool complete = true);
  bool IsOpen(uintptr_t handle) const;
  size_t OpenCount() const;

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  // Each file has a lock of its own, so that the sender thread reading one file never waits for a
  // write to another.
  static constexpr std::size_t ReadBufferBytes = 64 * 1024;
  struct OpenFile {
    std::unique_ptr<char[]> ReadBuffer;  // declared before File, so that it outlives the stream
    std::unique_ptr<std::FILE, FileCloser> File;
    bool Writing = false;
    std::filesystem::path Name;  // received: the name asked for, and the number of the one reserved
    int Number = 0;
    std::mutex Mutex;
  };
  uintptr_t Add(std::shared_ptr<OpenFile> open);
  std::shared_ptr<OpenFile> Find(uintptr_t handle) const;
  std::filesystem::path Numbered(const std::filesystem::path& name, int number) const;
  std::filesystem::path PartOf(const OpenFile& file) const;
  std::filesystem::path PutInPlace(OpenFile& file, const std::filesystem::path& part) const;

  std::filesystem::path Downloads_;
  mutable std::mutex Mutex_;  // guards Files_ and NextHandle_
  std::map<uintptr_t, std::shared_ptr<OpenFile>> Files_;
  uintptr_t NextHandle_ = 1;
};

}  // namespace kivhost
