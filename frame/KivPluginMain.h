// The plug-in base of the host's SDK layer: the host's function table, the seven information
// strings and the paths beside the module.
#pragma once

#include <array>
#include <string>

#include "frame/KivTypes.h"

class TKivPluginMain {
 public:
  TKivPluginMain();
  virtual ~TKivPluginMain();
  TKivPluginMain(const TKivPluginMain&) = delete;
  TKivPluginMain& operator=(const TKivPluginMain&) = delete;

  virtual void Start();
  virtual void Stop() {}
  virtual void ModulesLoaded() {}
  virtual std::string GetPluginInfoText(int index) const;
  virtual void SetPluginInfoText(int index, const std::string& text);
  virtual std::string GetModuleName() const;
  virtual std::string GetDataFolder() const;
  virtual std::string GetIniFileName() const;
  virtual void InitPlugin(const TKivPluginInitInfo& table);
  virtual void TermPlugin();

  bool Initialized() const { return Initialized_; }
  const TKivPluginInitInfo& HostTable() const { return Table; }

  std::intptr_t CreateService(const std::string& name, TKivServiceProc proc) const;
  // By a name of the plug-in's own text, which every log line calls: nothing is copied for it.
  TKivWord GetService(const char* name) const;
  std::intptr_t CallService(TKivWord service, TKivWord wParam, TKivWord lParam) const;
  std::intptr_t CallServiceByName(const char* name, TKivWord wParam, TKivWord lParam) const;
  std::intptr_t HookEvent(const std::string& name, TKivServiceProc proc) const;

 private:
  TKivPluginInitInfo Table{};
  bool Initialized_ = false;
  std::array<std::string, 7> PluginInfo;
};

// The plug-in main instance: the first TKivPluginMain built, until it is destroyed.
extern TKivPluginMain* KivPluginMain;
