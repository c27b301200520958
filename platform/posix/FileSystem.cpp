/*
 * Checks, creates, writes and deletes files and directories through direct POSIX calls, telling
 * failure by return value alone. The functions share no state; only CreateDirectories builds on
 * another, recursing to make missing parents first.
 */
#include "platform/FileSystem.h"

#include "platform/CodePage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool FileExists(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateDirectories(const std::string& path) {
  if (path.empty() || DirectoryExists(path)) return !path.empty();
  // Starting at size - 2 skips a trailing slash: for "a/b/" the search begins at index 2 and finds
  // the slash at 1, so the parent is "a".
  size_t cut = path.find_last_of('/', path.size() - 2);
  if (cut != std::string::npos && cut > 0 && !CreateDirectories(path.substr(0, cut))) return false;
  // Another process may create the directory after the check above, so EEXIST still succeeds if a
  // directory is there.
  return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(path));
}

bool WritePrivateFile(const std::string& path, const std::string& content) {
  // Replace rather than rewrite in place, so the new file is born with owner-only access even
  // when an older one was more open.
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return false;
    }
    // A write may take only part of the content; the next one resumes at done.
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::optional<std::int64_t> ReadableFileSize(const std::string& path) {
  // Opening the file, unlike stat, proves it can be read.
  int fd = open(Utf16ToUtf8(AnsiToUtf16(path)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info{};
  bool known = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  if (!known) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace platform
