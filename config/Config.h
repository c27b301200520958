// The plug-in's settings: one set for all accounts, kept in the INI file beside the module.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Raised by Save when the system refuses to write a key; what() is the message in the system code
// page, naming the file.
class EConfigWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where every sign-in begins unless the settings say otherwise.
inline constexpr const char* DefaultDispatchHost = "messenger.hotmail.com";

class TMsnConfig {
 public:
  std::string MsnHost = DefaultDispatchHost;
  std::int32_t MsnPort = 1863;
  std::uint8_t ProxyType = 0;  // 0 direct, 1 HTTP, 2 SOCKS4, 3 SOCKS5
  std::string ProxyHost;
  std::int32_t ProxyPort = 0;
  bool SendPing = true;
  std::int32_t PingInterval = 1;  // minutes
  std::string Browser;
  bool CountFolders = false;
  bool NotifyUnreadWhenSignIn = false;
  bool OpenWhenConnected = true;
  bool NotifyTyping = true;
  bool ForceClient = false;
  bool UseLocalIP = false;

  // Read from the file when present, never written by Save (the file stays as the user left it).
  std::string NexusHost = "nexus.passport.com";  // Passport nexus, host or host:port
  std::string ProductId = "PROD0038W!61ZTF9";    // client product identifier of the challenge answer
  std::string ProductKey = "VT6PX?UQTM4WM%YR";   // its key, appended to the challenge before hashing
  std::string ClientId;  // client capabilities, the last token of every CHG line; "" for none
  // Milliseconds; a value below 1 keeps the default.
  std::int32_t PassportTimeout = 30000;        // each step of a Passport request (connect, answer)
  std::int32_t ProxyHandshakeTimeout = 30000;  // a proxy's handshake, from its TCP connect to the tunnel
  std::int32_t TransferTimeout = 120000;       // a file transfer's data phase without progress
  // The messenger's HTTP gateway, host or host:port; "" for none.
  std::string GatewayHost;
  // 1: every connection through the gateway; 2: once the direct connection to the dispatch
  // server has failed to connect; 0: never.
  std::int32_t GatewayMode = 2;
  std::int32_t GatewayTimeout = 30000;  // milliseconds a gateway may take to connect and to answer
  bool UsePortMapping = true;  // a listening transfer asks the router for a port mapping

  // Reads the file (the read-only settings too); a missing file, section or key leaves the values
  // as they are.
  void Load(const std::string& fileName);
  // Writes the fourteen keys (none of the read-only ones), creating the file's folder first. Throws EConfigWriteError at the
  // first key the system refuses (the keys before it are written).
  void Save(const std::string& fileName) const;
};

// The one configuration, from module load to unload.
extern TMsnConfig MsnConfig;
