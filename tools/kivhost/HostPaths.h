// Paths where the console meets the plug-in. The host's interface carries file names and paths in
// the system code page (CP932 on the POSIX build too); the file system takes UTF-16 on Windows and
// UTF-8 on POSIX, and the console's own text is UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivhost {

// A name or path as the plug-in hands it over, as the file system names it.
std::filesystem::path PathFromAnsi(std::string_view ansi);
// The path in the system code page; nothing when the code page cannot hold every character of it.
std::optional<std::string> PathToAnsi(const std::filesystem::path& path);

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace kivhost
