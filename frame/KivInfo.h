// Writes properties into the host's objects through its six SetInfo services, one record per call.
#pragma once

#include <string>

#include "frame/KivTypes.h"

// The host's function table and named service calls, for the objects that reach the host's
// services on their own (the info object, the FileIO add-in).
class TKivInfoBase {
 public:
  explicit TKivInfoBase(const TKivPluginInitInfo& table) : Table(table) {}
  virtual ~TKivInfoBase() = default;

 protected:
  TKivWord GetService(const char* name) const;
  // The service's answer; 0 when service is 0.
  std::intptr_t Call(TKivWord service, TKivWord object, const void* record) const;

 private:
  TKivPluginInitInfo Table;
};

// The value block for a text, which the host reads up to its first NUL; it points into the
// caller's string, which must outlive its use.
TKivInfoValue MakeTextValue(const std::u16string& text);

class TKivSetInfo : public TKivInfoBase {
 public:
  explicit TKivSetInfo(const TKivPluginInitInfo& table);

  void SetConnectionText(TKivWord connection, int key, const std::u16string& text) const;
  void SetConnectionInt(TKivWord connection, int key, std::int32_t value) const;
  void SetMemberText(TKivWord connection, const std::string& signInName, int key,
                     const std::u16string& text, int listType, int flags) const;
  void SetMemberInt(TKivWord connection, const std::string& signInName, int key, std::int32_t value,
                    int listType, int flags) const;
  void SetGroupText(TKivWord connection, int groupId, int key, const std::u16string& text,
                    int reserved) const;
  void SetGroupBool(TKivWord connection, int groupId, int key, bool value, int reserved) const;
  void SetSessionText(TKivWord session, int key, const std::u16string& text) const;
  void SetSessionInt(TKivWord session, int key, std::int32_t value) const;
  void SetSessionMemberText(TKivWord session, const std::string& signInName, int key,
                            const std::u16string& text) const;
  void SetSessionMemberInt(TKivWord session, const std::string& signInName, int key,
                           std::int32_t value) const;
  void SetSessionMemberBool(TKivWord session, const std::string& signInName, int key,
                            bool value) const;
  void SetFileSessionText(TKivWord fileSession, int key, const std::u16string& text) const;
  void SetFileSessionInt(TKivWord fileSession, int key, std::int32_t value) const;
  void SetFileSessionBool(TKivWord fileSession, int key, bool value) const;

 private:
  void SetObject(TKivWord service, TKivWord object, int key, const TKivInfoValue& value) const;
  void SetMember(TKivWord service, TKivWord object, const std::string& signInName, int key,
                 const TKivInfoValue& value, int listType, int flags) const;
  void SetGroup(TKivWord connection, int groupId, int key, const TKivInfoValue& value,
                int reserved) const;

  TKivWord ConnectionService;
  TKivWord MemberService;
  TKivWord GroupService;
  TKivWord SessionService;
  TKivWord SessionMemberService;
  TKivWord FileSessionService;
};

// Property keys of the host's objects, by kind of object.
namespace KivKey {
constexpr int ConnectionSignInName = 1000, ConnectionName = 1001, ConnectionStatus = 1002,
              ConnectionUnreadMail = 1007, ConnectionCaption = 2001, ConnectionState = 2002;
constexpr int MemberName = 1001, MemberStatus = 1002, MemberGroup = 1005;
constexpr int GroupName = 1001, GroupShown = 1002;
constexpr int SessionCaption = 1000, SessionState = 1001;
constexpr int SessionMemberName = 1001, SessionMemberStatus = 1002, SessionMemberTyping = 1008;
constexpr int FileName = 1002, FileSize = 1003, FileTransferred = 1004, FileSending = 1005,
              FileState = 1006;
}  // namespace KivKey
