// INI files with the semantics of the Windows private-profile functions: sections and keys match
// without regard to letter case; writing a key replaces its value where it stands or appends it at
// the end of its section; a new section goes at the end of the file. Main thread only.
#pragma once

#include <string>

// <windows.h> makes these names macros for its A/W functions; here they name ours.
#undef GetPrivateProfileString
#undef WritePrivateProfileString

namespace platform {

// The value of [section] key, or fallback when the file, the section or the key is missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& fallback, const std::string& fileName);
// Writes [section] key=value, creating the file (not its folder). False when the file cannot be
// written; the file is then unchanged.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& fileName);

}  // namespace platform
