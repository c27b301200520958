#include "tests/fuzz/support/SignedInPlugin.h"

#include <filesystem>

#include "HostRecords.h"
#include "contacts/MsnStatus.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/ScratchFolder.h"

namespace fuzz {
namespace {

constexpr char kSignIn[] = "VER 0 MSNP8 CVR0\r\nCVR 1 x\r\nUSR 3 OK alice@example.com Alice 1 0\r\n";

}  // namespace

TSignedInPlugin::TSignedInPlugin(std::uint8_t cutSeed, const TMsnConfig& settings)
    : Host_(kivhost::HostOptions{DownloadsFolder(), {}}) {
  // Nothing of an earlier input: no file received, no settings file written at its end.
  std::error_code ignored;
  std::filesystem::remove_all(DownloadsFolder(), ignored);
  std::filesystem::remove_all(DataFolder(), ignored);
  // Before the plug-in starts, which reads the settings from then on.
  MsnConfig = settings;
  MsnConfig.MsnHost = "127.0.0.1";
  Plugin_.emplace();
  Plugin_->InitPlugin(*reinterpret_cast<const TKivPluginInitInfo*>(Host_.Table()->Words));
  kivhost::HostRecord account = kivhost::records::Connect("Alice@Example.com", "secret", StatusOnline);
  Account_ = static_cast<std::uintptr_t>(Host_.CallService("Protocol/MSNP8/Connection/Connect", account.Address()));
  Server_.Send(kSignIn, cutSeed);
}

TSignedInPlugin::~TSignedInPlugin() { End(); }

void TSignedInPlugin::End() {
  if (!Plugin_) return;
  Host_.CallService("Protocol/MSNP8/Connection/Disconnect", Account_);
  // As the host ends with transfers under way: Terminate, then the module goes. Without any,
  // terminating only writes the settings (fuzz_settings has that), at a cost to every input.
  if (Plugin_->FileSessions.Count() > 0) Plugin_->TermPlugin();
  Plugin_.reset();
  for (const std::string& error : Host_.Errors()) Require(false, "the host finds nothing wrong: " + error);
}

std::string TSignedInPlugin::DataFolder() { return ScratchFolder() + "/plugin/"; }

std::string TSignedInPlugin::DownloadsFolder() { return ScratchFolder() + "/downloads"; }

}  // namespace fuzz
