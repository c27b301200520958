/*
 * Connects the host's plain function callbacks to virtual methods. Start registers one callback
 * per entry of Services under a name built from the plug-in's name; when the host calls it, the
 * callback goes through Guarded to KivProtocolPlugin and on to the override in the derived class.
 * The callbacks get no object pointer from the host, so that global is their link to the instance.
 */
#include "frame/KivProtocolPluginMain.h"

#include "support/FormatText.h"

TKivProtocolPluginMain* KivProtocolPlugin = nullptr;

std::string CopyHostString(const char* text) { return text ? std::string(text) : std::string(); }

std::u16string CopyHostString(const char16_t* text) {
  return text ? std::u16string(text) : std::u16string();
}

namespace {

using Plugin = TKivProtocolPluginMain;

// Runs an operation on the protocol plug-in instance; nothing may escape into the host.
template <typename Call>
std::intptr_t Guarded(Call call) {
  try {
    // With no protocol plug-in alive the answer is 0, the same as after an exception, so the host
    // cannot tell the two apart.
    return KivProtocolPlugin ? call(*KivProtocolPlugin) : 0;
  } catch (...) {
    return 0;
  }
}

// The method is a template argument, so each one yields its own function with the signature the
// host expects; calling through the member pointer still picks the override.
template <std::intptr_t (Plugin::*Operation)(TKivWord)>
std::intptr_t KIVAPI WParamService(TKivWord wParam, TKivWord) {
  return Guarded([&](Plugin& plugin) { return (plugin.*Operation)(wParam); });
}

template <std::intptr_t (Plugin::*Operation)(TKivWord, TKivWord)>
std::intptr_t KIVAPI BothParamsService(TKivWord wParam, TKivWord lParam) {
  return Guarded([&](Plugin& plugin) { return (plugin.*Operation)(wParam, lParam); });
}

// Here lParam is 8-bit text, copied before the operation runs, so the plug-in works with its own
// string; AddGroupService does the same with 16-bit text.
std::intptr_t KIVAPI InviteMemberService(TKivWord wParam, TKivWord lParam) {
  return Guarded([&](Plugin& plugin) {
    return plugin.SessionInviteMember(wParam, CopyHostString(reinterpret_cast<const char*>(lParam)));
  });
}

std::intptr_t KIVAPI AddGroupService(TKivWord wParam, TKivWord lParam) {
  return Guarded([&](Plugin& plugin) {
    return plugin.AddGroup(wParam, CopyHostString(reinterpret_cast<const char16_t*>(lParam)));
  });
}

struct ServiceEntry {
  const char* Format;
  TKivServiceProc Proc;
};

// In the order of registration; the first is formatted with the whole plug-in name, the others
// with the protocol name.
const ServiceEntry Services[] = {
    {"%s/ShowOptionDialog", &WParamService<&Plugin::ShowOptionDialog>},
    {"Protocol/%s/Connection/Connect", &WParamService<&Plugin::Connect>},
    {"Protocol/%s/Connection/Disconnect", &WParamService<&Plugin::Disconnect>},
    {"Protocol/%s/Session/Open", &BothParamsService<&Plugin::SessionOpen>},
    {"Protocol/%s/Session/Close", &WParamService<&Plugin::SessionClose>},
    {"Protocol/%s/Session/InviteMember", &InviteMemberService},
    {"Protocol/%s/Session/SendMessage", &BothParamsService<&Plugin::SessionSendMessage>},
    {"Protocol/%s/Connection/ChangeUserStatus", &BothParamsService<&Plugin::ChangeUserStatus>},
    {"Protocol/%s/Connection/ChangeUserName", &BothParamsService<&Plugin::ChangeUserName>},
    {"Protocol/%s/Connection/AddMember", &BothParamsService<&Plugin::AddMember>},
    {"Protocol/%s/Connection/RemoveMember", &BothParamsService<&Plugin::RemoveMember>},
    {"Protocol/%s/Connection/ChangeMemberGroup", &BothParamsService<&Plugin::ChangeMemberGroup>},
    {"Protocol/%s/Connection/AddGroup", &AddGroupService},
    {"Protocol/%s/Connection/RemoveGroup", &BothParamsService<&Plugin::RemoveGroup>},
    {"Protocol/%s/Connection/ChangeGroupName", &BothParamsService<&Plugin::ChangeGroupName>},
    {"Protocol/%s/Connection/OpenMail", &WParamService<&Plugin::OpenMail>},
    {"Protocol/%s/Session/BeginTyping", &WParamService<&Plugin::SessionBeginTyping>},
    {"Protocol/%s/Session/EndTyping", &WParamService<&Plugin::SessionEndTyping>},
    {"Protocol/%s/FileSession/Open", &BothParamsService<&Plugin::FileSessionOpen>},
    {"Protocol/%s/FileSession/Accept", &WParamService<&Plugin::FileSessionAccept>},
    {"Protocol/%s/FileSession/Cancel", &WParamService<&Plugin::FileSessionCancel>},
    {"Protocol/%s/FileSession/Close", &WParamService<&Plugin::FileSessionClose>},
};

}  // namespace

TKivProtocolPluginMain::TKivProtocolPluginMain() {
  // The base constructor has already run and claimed KivPluginMain if it was free, so a second
  // plug-in object fails this test and leaves the first in place.
  if (KivPluginMain == this) KivProtocolPlugin = this;
}

TKivProtocolPluginMain::~TKivProtocolPluginMain() {
  if (KivProtocolPlugin == this) KivProtocolPlugin = nullptr;
}

void TKivProtocolPluginMain::Start() {
  TKivPluginMain::Start();
  std::string pluginName = GetPluginInfoText(1);
  // Drops the first 9 characters: a 12-character name leaves its last 3, and one of 9 or fewer
  // gives an empty protocol. Information text 1 must therefore be set before Start.
  std::string protocol = pluginName.size() > 9 ? pluginName.substr(9) : std::string();
  bool first = true;
  for (const auto& service : Services) {
    CreateService(FormatText(service.Format, first ? pluginName : protocol), service.Proc);
    first = false;
  }
}
