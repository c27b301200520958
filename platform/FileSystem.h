// The few file operations the plug-in makes itself (settings folder, the mailbox page, the size of
// a file to send).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// <windows.h> makes these names macros for its A/W functions; here they name ours.
#undef DeleteFile

namespace platform {

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and any missing parents; true when it exists afterwards.
bool CreateDirectories(const std::string& path);
// Replaces the file's whole content; the file is readable and writable by the current user only.
bool WritePrivateFile(const std::string& path, const std::string& content);
bool DeleteFile(const std::string& path);
// Opens the file for reading, takes its size in bytes and closes it again; none when it cannot be
// opened for reading (missing, locked, a folder) or its size cannot be told. The path is the one
// the host handed over, in the system code page (on POSIX converted to the file system's UTF-8).
std::optional<std::int64_t> ReadableFileSize(const std::string& path);

}  // namespace platform
