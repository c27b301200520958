#include "tests/fuzz/support/SignedInPlugin.h"

#include "HostRecords.h"
#include "notification/MsnStatus.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/ScratchFolder.h"

namespace fuzz {
namespace {

constexpr char kSignIn[] = "VER 0 MSNP8 CVR0\r\nCVR 1 x\r\nUSR 3 OK alice@example.com Alice 1 0\r\n";

}  // namespace

TSignedInPlugin::TSignedInPlugin(std::uint8_t cutSeed, const TMsnConfig& settings)
    : Host_(kivhost::HostOptions{ScratchFolder() + "/downloads", {}}) {
  // Before the plug-in starts, which reads the settings from then on.
  MsnConfig = settings;
  MsnConfig.MsnHost = "127.0.0.1";
  MsnConfig.ForceClient = true;
  Plugin_.InitPlugin(*reinterpret_cast<const TKivPluginInitInfo*>(Host_.Table()->Words));
  kivhost::HostRecord account = kivhost::records::Connect("Alice@Example.com", "secret", StatusOnline);
  Account_ = static_cast<std::uintptr_t>(Host_.CallService("Protocol/MSNP8/Connection/Connect", account.Address()));
  Server_.Send(kSignIn, cutSeed);
}

TSignedInPlugin::~TSignedInPlugin() {
  Host_.CallService("Protocol/MSNP8/Connection/Disconnect", Account_);
  for (const std::string& error : Host_.Errors()) Require(false, "the host finds nothing wrong: " + error);
}

std::string TSignedInPlugin::DataFolder() { return ScratchFolder() + "/plugin/"; }

}  // namespace fuzz
