// <windows.h> first: the header then takes back the names that it turns into macros.
#include <windows.h>

#include "platform/PrivateProfile.h"


namespace platform {

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& fallback, const std::string& fileName) {
  // The function cuts a value to the buffer and then answers size - 1: grow until it fits.
  std::string value(256, '\0');
  for (;;) {
    DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), value.data(),
                                            static_cast<DWORD>(value.size()), fileName.c_str());
    if (length + 1 < value.size() || value.size() >= (1u << 20)) {
      value.resize(length);
      return value;
    }
    value.resize(value.size() * 4);
  }
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& fileName) {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), fileName.c_str()) != 0;
}

}  // namespace platform
