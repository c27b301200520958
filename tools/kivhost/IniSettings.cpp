/*
 * Parses settings from the command line and reads and writes them in the plug-in's INI file
 * through the private profile functions.
 */
#include "IniSettings.h"

#include <system_error>

#include "platform/PrivateProfile.h"

namespace kivhost {

std::optional<IniSetting> ParseIniSetting(const std::string& text) {
  size_t dot = text.find('.');
  size_t equals = text.find('=');
  if (dot == std::string::npos || equals == std::string::npos || dot == 0 || equals <= dot + 1) return std::nullopt;
  return IniSetting{text.substr(0, dot), text.substr(dot + 1, equals - dot - 1), text.substr(equals + 1)};
}

std::filesystem::path PluginIniFile(const std::filesystem::path& module) {
  std::filesystem::path stem = module.stem();
  // append works on a std::string here, not on a path, so no separator gets in before ".ini".
  return module.parent_path() / stem / stem.string().append(".ini");
}

bool WriteIniSettings(const std::filesystem::path& file, const std::vector<IniSetting>& settings, std::string& error) {
  std::error_code failed;
  std::filesystem::create_directories(file.parent_path(), failed);
  if (failed) {
    error = "cannot create " + file.parent_path().string() + ": " + failed.message();
    return false;
  }
  // Stops at the first failure; settings written before it stay in the file.
  for (const IniSetting& setting : settings) {
    if (!platform::WritePrivateProfileString(setting.Section, setting.Key, setting.Value, file.string())) {
      error = "cannot write " + file.string();
      return false;
    }
  }
  return true;
}

std::string ReadIniSetting(const std::filesystem::path& file, const std::string& section, const std::string& key,
                           const std::string& fallback) {
  return platform::GetPrivateProfileString(section, key, fallback, file.string());
}

}  // namespace kivhost
