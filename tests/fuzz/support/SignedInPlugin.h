// The plug-in and the test host in this process, the plug-in's data folder in the scratch folder,
// with one account signed in through the host's Connect service to a notification server that the
// target plays: what the targets of the plug-in's handlers share. The plug-in runs with the
// settings given, except that the dispatch host is a dotted address (nothing is looked up) and file
// transfers never listen (a listening socket would be open to the network). At its end the account
// is disconnected through the host and the host must have found nothing wrong with any call or
// record of the plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "KivHost.h"
#include "config/Config.h"
#include "plugin/MsnPluginMain.h"
#include "tests/fuzz/support/NotificationServer.h"

namespace fuzz {

class TSignedInPlugin {
 public:
  TSignedInPlugin(std::uint8_t cutSeed, const TMsnConfig& settings);
  ~TSignedInPlugin();
  TSignedInPlugin(const TSignedInPlugin&) = delete;
  TSignedInPlugin& operator=(const TSignedInPlugin&) = delete;

  static std::string DataFolder();

  kivhost::KivHost& Host() { return Host_; }
  TNotificationServer& Server() { return Server_; }

 private:
  // The plug-in with its data folder in the scratch folder.
  class TScratchPlugin : public TMsnPluginMain {
   public:
    std::string GetDataFolder() const override { return DataFolder(); }
  };

  kivhost::KivHost Host_;
  TScratchPlugin Plugin_;
  TNotificationServer Server_;
  std::uintptr_t Account_ = 0;
};

}  // namespace fuzz
