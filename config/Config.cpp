/*
 * Moves the settings between an INI file and the fields of TMsnConfig by way of two tables, whose
 * entries bind a section and key to a pair of functions converting the field from and to text.
 * Load walks both tables and Save only the first, so a new setting needs just an entry in the
 * right one. Entries that are absent or do not parse leave the field as it was.
 */
#include "config/Config.h"

#include <cstdio>
#include <functional>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "resources/StringTable.h"
#include "support/FormatText.h"
#include "support/Numbers.h"

TMsnConfig MsnConfig;

namespace {

// One INI key bound to its field: how to read it (keeping the value on a missing or bad entry)
// and how to write it.
struct Setting {
  // Section and Key are kept as bare pointers, so they must outlive the table; the string literals
  // used here do.
  const char* Section;
  const char* Key;
  std::function<void(TMsnConfig&, const std::string& text)> Read;
  std::function<std::string(const TMsnConfig&)> Write;
};

// Takes the text as it is, without a check, so an empty entry empties the field.
Setting Text(const char* section, const char* key, std::string TMsnConfig::*field) {
  return {section, key, [field](TMsnConfig& c, const std::string& text) { c.*field = text; },
          [field](const TMsnConfig& c) { return c.*field; }};
}

template <typename Field>
Setting Integer(const char* section, const char* key, Field TMsnConfig::*field) {
  // Field can be any type that converts to and from int by static_cast. The number is not checked
  // against the field's range or meaning.
  return {section, key,
          [field](TMsnConfig& c, const std::string& text) {
            if (auto value = ParseInteger(text, true)) c.*field = static_cast<Field>(*value);
          },
          [field](const TMsnConfig& c) { return std::to_string(static_cast<int>(c.*field)); }};
}

// A duration: a value below 1 would mean "no time at all" and is left out.
Setting Milliseconds(const char* section, const char* key, std::int32_t TMsnConfig::*field) {
  return {section, key,
          [field](TMsnConfig& c, const std::string& text) {
            if (auto value = ParseInteger(text, true); value && *value >= 1) c.*field = *value;
          },
          [field](const TMsnConfig& c) { return std::to_string(c.*field); }};
}

Setting Boolean(const char* section, const char* key, bool TMsnConfig::*field) {
  return {section, key,
          [field](TMsnConfig& c, const std::string& text) {
            // Any number but 0 counts as true, so an entry of "2" is read as true and saved as
            // "1".
            if (auto value = ParseInteger(text, true)) c.*field = *value != 0;
          },
          [field](const TMsnConfig& c) { return std::string(c.*field ? "1" : "0"); }};
}

// In the order of reading and writing.
const std::vector<Setting>& Settings() {
  static const std::vector<Setting> settings = {
      Text("Connection", "MsnHost", &TMsnConfig::MsnHost),
      Integer("Connection", "MsnPort", &TMsnConfig::MsnPort),
      Boolean("Connection", "SendPing", &TMsnConfig::SendPing),
      Integer("Connection", "PingInterval", &TMsnConfig::PingInterval),
      Text("Hotmail", "Browser", &TMsnConfig::Browser),
      Boolean("Hotmail", "CountFolders", &TMsnConfig::CountFolders),
      Boolean("Hotmail", "NotifyUnreadWhenSignIn", &TMsnConfig::NotifyUnreadWhenSignIn),
      Boolean("Session", "OpenWhenConnected", &TMsnConfig::OpenWhenConnected),
      Boolean("Session", "NotifyTyping", &TMsnConfig::NotifyTyping),
      Text("Connection", "ProxyHost", &TMsnConfig::ProxyHost),
      Integer("Connection", "ProxyPort", &TMsnConfig::ProxyPort),
      Integer("Connection", "ProxyType", &TMsnConfig::ProxyType),
      Boolean("FTP", "ForceClient", &TMsnConfig::ForceClient),
      Boolean("FTP", "UseLocalIP", &TMsnConfig::UseLocalIP),
  };
  return settings;
}

// Read when present, never saved.
const std::vector<Setting>& ReadOnlySettings() {
  // A change made to one of these fields while running is lost at exit, since Save does not visit
  // this table.
  static const std::vector<Setting> settings = {
      Text("Connection", "NexusHost", &TMsnConfig::NexusHost),
      Text("Connection", "ProductId", &TMsnConfig::ProductId),
      Text("Connection", "ProductKey", &TMsnConfig::ProductKey),
      Text("Connection", "ClientId", &TMsnConfig::ClientId),
      Milliseconds("Connection", "PassportTimeout", &TMsnConfig::PassportTimeout),
      Milliseconds("Connection", "ProxyHandshakeTimeout", &TMsnConfig::ProxyHandshakeTimeout),
      Text("Connection", "GatewayHost", &TMsnConfig::GatewayHost),
      Integer("Connection", "GatewayMode", &TMsnConfig::GatewayMode),
      Milliseconds("Connection", "GatewayTimeout", &TMsnConfig::GatewayTimeout),
      Milliseconds("FTP", "TransferTimeout", &TMsnConfig::TransferTimeout),
      Boolean("FTP", "UsePortMapping", &TMsnConfig::UsePortMapping),
  };
  return settings;
}

// Marks a key as absent: no INI value can hold a line break.
const std::string Missing = "\n";

}  // namespace

void TMsnConfig::Load(const std::string& fileName) {
  // Without a file the fields keep their present values, and no error is reported.
  if (!platform::FileExists(fileName)) return;
  for (const auto* list : {&Settings(), &ReadOnlySettings()}) {
    for (const auto& setting : *list) {
      // The marker is a line break rather than an empty string so that a key with nothing after it
      // still counts as present and reaches Read.
      std::string text = platform::GetPrivateProfileString(setting.Section, setting.Key, Missing, fileName);
      if (text != Missing) setting.Read(*this, text);
    }
  }
}

void TMsnConfig::Save(const std::string& fileName) const {
  // Creates the directory first: "conf/msn.ini" gives "conf". Either slash is accepted, and a bare
  // file name has no directory to create.
  size_t cut = fileName.find_last_of("/\\");
  if (cut != std::string::npos) platform::CreateDirectories(fileName.substr(0, cut));
  for (const auto& setting : Settings()) {
    // Keys are written one at a time and the first failure throws, so the entries before it in the
    // table are already in the file and those after it are not.
    if (!platform::WritePrivateProfileString(setting.Section, setting.Key, setting.Write(*this), fileName)) {
      throw EConfigWriteError(FormatText(resources::LoadAnsiText(resources::IDS_INI_WRITE_FAILED), fileName));
    }
  }
}
