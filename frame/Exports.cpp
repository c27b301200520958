// The module's three exports, and the one plug-in object that lives from load to unload.
#include <cstring>
#include <memory>

#include "frame/KivPluginMain.h"
#include "plugin/MsnPluginMain.h"

#if defined(_WIN32)
#define KIV_EXPORT extern "C" __declspec(dllexport)
#else
#define KIV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifdef MSNP8_OWN_CXX_RUNTIME
// The C++ runtime linked into the module sets an emergency pool for exceptions aside when the
// module is loaded and never hands it back by itself: without this, every unload leaks it.
namespace __gnu_cxx {
void __freeres();
}
#endif

namespace {

// Built when the module is loaded, before the host can call an export; destroyed at unload.
struct ModuleInstance {
  std::unique_ptr<TMsnPluginMain> Main = std::make_unique<TMsnPluginMain>();
  ~ModuleInstance() {
    Main.reset();
#ifdef MSNP8_OWN_CXX_RUNTIME
    __gnu_cxx::__freeres();
#endif
  }
} moduleInstance;

}  // namespace

KIV_EXPORT std::int32_t KIVAPI GetPluginInfo(std::int32_t index, char* buffer, std::int32_t size) {
  try {
    if (!KivPluginMain) return 0;
    std::string text = KivPluginMain->GetPluginInfoText(index);
    if (text.empty() || !buffer || size <= 0) return 0;
    // lstrcpyn: at most size - 1 characters and a terminating NUL.
    size_t count = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<std::int32_t>(std::strlen(buffer));
  } catch (...) {
    return 0;
  }
}

KIV_EXPORT std::int32_t KIVAPI Initialize(const TKivPluginInitInfo* table) {
  try {
    if (KivPluginMain && table && !KivPluginMain->Initialized()) KivPluginMain->InitPlugin(*table);
  } catch (...) {
  }
  return 0;
}

KIV_EXPORT std::int32_t KIVAPI Terminate() {
  try {
    if (KivPluginMain && KivPluginMain->Initialized()) KivPluginMain->TermPlugin();
  } catch (...) {
  }
  return 0;
}
