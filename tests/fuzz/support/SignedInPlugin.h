// The plug-in and the test host in this process, the plug-in's data folder in the scratch folder,
// with one account signed in through the host's Connect service to a notification server that the
// target plays: what the targets of the plug-in's handlers share. The plug-in runs with the
// settings given, except that the dispatch host is a dotted address (nothing is looked up); its
// data folder and the downloads folder for the files received start empty with each input. At its end the account is
// disconnected through the host, the plug-in is terminated when it still holds transfers (those
// under way end there) and freed, and the host must have found nothing wrong with any call or
// record of the plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KivHost.h"
#include "config/Config.h"
#include "plugin/MsnPluginMain.h"
#include "tests/fuzz/support/NotificationServer.h"

namespace fuzz {

class TSignedInPlugin {
 public:
  TSignedInPlugin(std::uint8_t cutSeed, const TMsnConfig& settings);
  // End, if the target has not.
  ~TSignedInPlugin();
  TSignedInPlugin(const TSignedInPlugin&) = delete;
  TSignedInPlugin& operator=(const TSignedInPlugin&) = delete;

  static std::string DataFolder();
  static std::string DownloadsFolder();

  kivhost::KivHost& Host() { return Host_; }
  TNotificationServer& Server() { return Server_; }
  // Until End.
  TMsnPluginMain& Plugin() { return *Plugin_; }

  // Disconnects the account, terminates (with transfers held) and frees the plug-in with every chat
  // and transfer it still holds, and checks what the host found; the host stays for a look at its
  // records.
  void End();

 private:
  // The plug-in with its data folder in the scratch folder.
  class TScratchPlugin : public TMsnPluginMain {
   public:
    std::string GetDataFolder() const override { return DataFolder(); }
  };

  kivhost::KivHost Host_;
  std::optional<TScratchPlugin> Plugin_;
  TNotificationServer Server_;
  std::uintptr_t Account_ = 0;
};

}  // namespace fuzz
