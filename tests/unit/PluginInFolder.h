// The plug-in object as the host would have it, with its module, and so its settings, in a folder
// of the test's own.
#pragma once

#include <string>

#include "TempFolder.h"
#include "plugin/MsnPluginMain.h"

class PluginIn : public TMsnPluginMain {
 public:
  explicit PluginIn(const TempFolder& folder) : Module(folder.Path("msnp8.dll")) {}
  std::string GetModuleName() const override { return Module; }

 private:
  std::string Module;
};
