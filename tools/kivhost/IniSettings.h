// Settings given on the command line ("Connection.MsnHost=127.0.0.1") written into the plug-in's
// INI file before it is loaded, so that it reads them at start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivhost {

struct IniSetting {
  std::string Section;
  std::string Key;
  std::string Value;
};

// "Section.Key=Value"; nothing when the section, the key or the "=" is missing.
std::optional<IniSetting> ParseIniSetting(const std::string& text);

// Where the plug-in keeps its settings: for D/libmsnp8.so, D/libmsnp8/libmsnp8.ini.
std::filesystem::path PluginIniFile(const std::filesystem::path& module);

// Creates the folder when needed; false (with the reason) when a setting could not be written.
bool WriteIniSettings(const std::filesystem::path& file, const std::vector<IniSetting>& settings, std::string& error);

// The value in the file, or `fallback`.
std::string ReadIniSetting(const std::filesystem::path& file, const std::string& section, const std::string& key,
                           const std::string& fallback);

}  // namespace kivhost
