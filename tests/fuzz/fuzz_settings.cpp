// The settings loader over any INI file: the fourteen keys and the ones that are only read, the
// integers in decimal or in hexadecimal after "$" or "0x". Every value loaded agrees with a
// reading of the key's text written here (std::from_chars); a key that is missing or not a
// number, or a duration below 1, keeps its default; the settings saved and loaded again are the
// same.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "config/Config.h"
#include "platform/PrivateProfile.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/ScratchFolder.h"

namespace {

// The whole text as a 32-bit integer: an optional sign, then decimal digits within the signed
// range, or hexadecimal digits after "$", "0x" or "0X" within 32 bits.
std::optional<std::int32_t> IntegerOf(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  int base = 10;
  if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > (base == 16 ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull)) return std::nullopt;
  auto bits = static_cast<std::uint32_t>(value);
  return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

using TField = std::variant<std::string TMsnConfig::*, std::int32_t TMsnConfig::*, std::uint8_t TMsnConfig::*,
                            bool TMsnConfig::*>;

struct TKey {
  const char* Section;
  const char* Key;
  TField Field;
  bool Saved;
  bool Duration = false;  // milliseconds: a value below 1 keeps the default
};

const TKey kKeys[] = {
    {"Connection", "MsnHost", &TMsnConfig::MsnHost, true},
    {"Connection", "MsnPort", &TMsnConfig::MsnPort, true},
    {"Connection", "SendPing", &TMsnConfig::SendPing, true},
    {"Connection", "PingInterval", &TMsnConfig::PingInterval, true},
    {"Hotmail", "Browser", &TMsnConfig::Browser, true},
    {"Hotmail", "CountFolders", &TMsnConfig::CountFolders, true},
    {"Hotmail", "NotifyUnreadWhenSignIn", &TMsnConfig::NotifyUnreadWhenSignIn, true},
    {"Session", "OpenWhenConnected", &TMsnConfig::OpenWhenConnected, true},
    {"Session", "NotifyTyping", &TMsnConfig::NotifyTyping, true},
    {"Connection", "ProxyHost", &TMsnConfig::ProxyHost, true},
    {"Connection", "ProxyPort", &TMsnConfig::ProxyPort, true},
    {"Connection", "ProxyType", &TMsnConfig::ProxyType, true},
    {"FTP", "ForceClient", &TMsnConfig::ForceClient, true},
    {"FTP", "UseLocalIP", &TMsnConfig::UseLocalIP, true},
    {"Connection", "NexusHost", &TMsnConfig::NexusHost, false},
    {"Connection", "ProductId", &TMsnConfig::ProductId, false},
    {"Connection", "ProductKey", &TMsnConfig::ProductKey, false},
    {"Connection", "ClientId", &TMsnConfig::ClientId, false},
    {"Connection", "PassportTimeout", &TMsnConfig::PassportTimeout, false, true},
    {"Connection", "ProxyHandshakeTimeout", &TMsnConfig::ProxyHandshakeTimeout, false, true},
};

// What the file says the field holds, the defaults standing where it says nothing usable.
struct TExpect {
  const std::string* Text;  // the key's text, null when the key is missing
  bool Duration;
  const TMsnConfig& Loaded;
  const TMsnConfig Defaults{};

  void operator()(std::string TMsnConfig::*field) const {
    Require(Loaded.*field == (Text ? *Text : Defaults.*field), "a text key is read as it stands");
  }
  template <typename Integer>
  void operator()(Integer TMsnConfig::*field) const {
    std::optional<std::int32_t> value = Text ? IntegerOf(*Text) : std::nullopt;
    Integer expected = Defaults.*field;
    if (value && (!Duration || *value >= 1))
      expected = std::is_same_v<Integer, bool> ? *value != 0 : static_cast<Integer>(*value);
    Require(Loaded.*field == expected, "an integer key is read as its number, or keeps its default");
  }
};

// Texts the INI format gives back changed (surrounding blanks, a pair of quotes), on every system.
bool SurvivesTheFile(const std::string& text) {
  if (text.empty()) return true;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  bool quoted = text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
  return !blank(text.front()) && !blank(text.back()) && !quoted;
}

void WriteFile(const std::string& path, const unsigned char* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  Require(file != nullptr, "the scratch file opens");
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string file = fuzz::ScratchFolder() + "/settings.ini";
  const std::string saved = fuzz::ScratchFolder() + "/saved.ini";
  WriteFile(file, data, size);
  std::remove(saved.c_str());

  TMsnConfig loaded;
  loaded.Load(file);
  for (const TKey& key : kKeys) {
    std::string text = platform::GetPrivateProfileString(key.Section, key.Key, "\n", file);
    std::visit(TExpect{text == "\n" ? nullptr : &text, key.Duration, loaded}, key.Field);
  }

  loaded.Save(saved);
  TMsnConfig again;
  again.Load(saved);
  for (const TKey& key : kKeys) {
    if (!key.Saved) continue;
    std::visit(
        [&](auto field) {
          if constexpr (std::is_same_v<decltype(field), std::string TMsnConfig::*>)
            if (!SurvivesTheFile(loaded.*field)) return;
          Require(again.*field == loaded.*field, "the settings saved read back the same");
        },
        key.Field);
  }
  return 0;
}
