// The one object of the plug-in: owns the info object and the timers, answers the host's services
// and turns what happens on the network into host calls.
#pragma once

#include <memory>
#include <string>

#include "frame/KivInfo.h"
#include "frame/KivProtocolPluginMain.h"
#include "support/SimpleTimer.h"

class TMsnPluginMain : public TKivProtocolPluginMain {
 public:
  TMsnPluginMain();
  ~TMsnPluginMain() override;

  void Start() override;
  void Stop() override;

  void ApplyTimerSettings();

  // The options dialog owned by the window in owner; after OK the timers follow the new
  // settings and the file is written. Answers the dialog's result (1, 2, or -1).
  std::intptr_t ShowOptionDialog(TKivWord owner) override;

  // Host property writes go through Info, which exists from Start to Stop; outside that time
  // there is nobody to tell, and updates are dropped.
  const TKivSetInfo* Info() const { return Info_.get(); }

  // The communication log of the host ("Addin/ComLog/Log"), one 8-bit line per call.
  void LogLine(const std::string& line) const;

  // The two contact menu services.
  std::intptr_t MenuSeparator(const TKivMenuInfo& menu) const;
  std::intptr_t MenuOpenProfile(const TKivMenuInfo& menu) const;

  TSimpleTimer PingTimer;
  TSimpleTimer TypingTimer;

 private:
  void KeepAliveTick();
  void TypingTimerTick();
  void SaveSettings() const;

  std::unique_ptr<TKivSetInfo> Info_;
  std::u16string SeparatorCaption;
  std::u16string ProfileCaption;
};

// The instance the module made at load, until it is destroyed.
extern TMsnPluginMain* PluginMain;

// The address of a contact's profile page. The sign-in name goes into the path percent-encoded
// (all but unreserved characters and "@"), so that no name can change what the address is.
std::string ProfileAddress(const std::string& signInName);
