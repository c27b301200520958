// The protocol plug-in base: registers the 22 services every protocol plug-in offers and routes
// each to one virtual operation. Every operation answers 0 here.
#pragma once

#include <string>

#include "frame/KivPluginMain.h"

class TKivProtocolPluginMain : public TKivPluginMain {
 public:
  TKivProtocolPluginMain();
  ~TKivProtocolPluginMain() override;

  void Start() override;

  virtual std::intptr_t ShowOptionDialog(TKivWord) { return 0; }
  virtual std::intptr_t Connect(TKivWord) { return 0; }
  virtual std::intptr_t Disconnect(TKivWord) { return 0; }
  virtual std::intptr_t SessionOpen(TKivWord, TKivWord) { return 0; }
  virtual std::intptr_t SessionClose(TKivWord) { return 0; }
  virtual std::intptr_t SessionInviteMember(TKivWord, const std::string&) { return 0; }
  virtual std::intptr_t SessionSendMessage(TKivWord, TKivWord) { return 0; }
  virtual std::intptr_t ChangeUserStatus(TKivWord, TKivWord) { return 0; }
  virtual std::intptr_t ChangeUserName(TKivWord, TKivWord) { return 0; }
  virtual std::intptr_t AddMember(TKivWord, TKivWord) { return 0; }
  virtual std::intptr_t RemoveMember(TKivWord, TKivWord) { return 0; }
  virtual std::intptr_t ChangeMemberGroup(TKivWord, TKivWord) { return 0; }
  virtual std::intptr_t AddGroup(TKivWord, const std::u16string&) { return 0; }
  virtual std::intptr_t RemoveGroup(TKivWord, TKivWord) { return 0; }
  virtual std::intptr_t ChangeGroupName(TKivWord, TKivWord) { return 0; }
  virtual std::intptr_t OpenMail(TKivWord) { return 0; }
  virtual std::intptr_t SessionBeginTyping(TKivWord) { return 0; }
  virtual std::intptr_t SessionEndTyping(TKivWord) { return 0; }
  virtual std::intptr_t FileSessionOpen(TKivWord, TKivWord) { return 0; }
  virtual std::intptr_t FileSessionAccept(TKivWord) { return 0; }
  virtual std::intptr_t FileSessionCancel(TKivWord) { return 0; }
  virtual std::intptr_t FileSessionClose(TKivWord) { return 0; }
};

// The protocol plug-in instance, set while the plug-in main instance is a protocol plug-in.
extern TKivProtocolPluginMain* KivProtocolPlugin;

// The record a host argument points to; a null pointer reads as a record of zeros.
template <typename Record>
const Record& HostRecord(TKivWord pointer) {
  static const Record empty{};
  return pointer ? *reinterpret_cast<const Record*>(pointer) : empty;
}

// Copies a host string argument; a null pointer reads as the empty string.
std::string CopyHostString(const char* text);
std::u16string CopyHostString(const char16_t* text);
