#include "frame/KivPluginMain.h"

#include "platform/Module.h"

TKivPluginMain* KivPluginMain = nullptr;

namespace {

// The host calls this as a plain function, so it reaches the object through KivPluginMain, and no
// exception may pass back into the host.
std::intptr_t KIVAPI ModulesLoadedProc(TKivWord, TKivWord) {
  try {
    if (KivPluginMain) KivPluginMain->ModulesLoaded();
  } catch (...) {
  }
  return 0;
}

}  // namespace

TKivPluginMain::TKivPluginMain() {
  PluginInfo[0] = "0.2.3";
  if (!KivPluginMain) KivPluginMain = this;
}

TKivPluginMain::~TKivPluginMain() {
  if (KivPluginMain == this) KivPluginMain = nullptr;
}

void TKivPluginMain::Start() { HookEvent("System/OnModulesLoaded", &ModulesLoadedProc); }

std::string TKivPluginMain::GetPluginInfoText(int index) const {
  return index >= 0 && index < static_cast<int>(PluginInfo.size()) ? PluginInfo[index] : std::string();
}

void TKivPluginMain::SetPluginInfoText(int index, const std::string& text) {
  if (index >= 0 && index < static_cast<int>(PluginInfo.size())) PluginInfo[index] = text;
}

std::string TKivPluginMain::GetModuleName() const { return platform::ModuleFileName(); }

std::string TKivPluginMain::GetDataFolder() const {
  std::string path = GetModuleName();
  size_t slash = path.rfind(platform::PathSeparator());
  size_t dot = path.rfind('.');
  // Only a dot after the last separator starts an extension: with "/" as separator,
  // "/opt/v1.2/plug" keeps its dot, while "/opt/plug.so" becomes "/opt/plug/".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return path + platform::PathSeparator();
}

std::string TKivPluginMain::GetIniFileName() const {
  std::string path = GetModuleName();
  size_t slash = path.rfind(platform::PathSeparator());
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = file.rfind('.');
  if (dot != std::string::npos) file.erase(dot);
  // A module at "/opt/plug.so" gets "/opt/plug/plug.ini".
  return GetDataFolder() + file + ".ini";
}

void TKivPluginMain::InitPlugin(const TKivPluginInitInfo& table) {
  if (Initialized_) return;
  // Set before Start, so a nested call returns at once and TermPlugin still runs Stop if Start
  // throws. The table must be stored before Start too, because Start calls HookEvent through it.
  Initialized_ = true;
  Table = table;
  Start();
}

void TKivPluginMain::TermPlugin() {
  if (!Initialized_) return;
  Initialized_ = false;
  Stop();
}

std::intptr_t TKivPluginMain::CreateService(const std::string& name, TKivServiceProc proc) const {
  return Table.CreateService ? Table.CreateService(name.c_str(), proc) : 0;
}

TKivWord TKivPluginMain::GetService(const char* name) const {
  return Table.GetService ? Table.GetService(name) : 0;
}

std::intptr_t TKivPluginMain::CallService(TKivWord service, TKivWord wParam, TKivWord lParam) const {
  return Table.CallService ? Table.CallService(service, wParam, lParam) : 0;
}

std::intptr_t TKivPluginMain::CallServiceByName(const char* name, TKivWord wParam,
                                                TKivWord lParam) const {
  TKivWord service = GetService(name);
  return service ? CallService(service, wParam, lParam) : 0;
}

std::intptr_t TKivPluginMain::HookEvent(const std::string& name, TKivServiceProc proc) const {
  return Table.HookEvent ? Table.HookEvent(name.c_str(), proc) : 0;
}
