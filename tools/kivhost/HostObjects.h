// The host's objects: connections with their member and group lists, sessions with their members,
// file sessions. Handles are non-zero, shared by all kinds and never reused. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HostTypes.h"

namespace kivhost {

struct MemberEntry {
  uint32_t ListType = 0;
  std::string SignInName;
  bool operator==(const MemberEntry&) const = default;
};

class HostObjects {
 public:
  // Tests may make the next creations of a kind fail.
  void SetRefuseCreate(ObjectKind kind, bool refuse);

  // 0 when refused, or when the owner (connection of a session, session of a file session) is
  // not a live object.
  uintptr_t Create(ObjectKind kind, uintptr_t owner, const std::string& label);
  bool Delete(ObjectKind kind, uintptr_t handle);
  bool Exists(ObjectKind kind, uintptr_t handle) const;
  std::vector<uintptr_t> Handles(ObjectKind kind) const;
  // The connection a session belongs to, or the session a file session belongs to; 0 if none.
  uintptr_t Owner(ObjectKind kind, uintptr_t handle) const;

  // False when the connection is unknown or the member is already (or no longer) in that list.
  bool AddMember(uintptr_t connection, const MemberEntry& member);
  bool RemoveMember(uintptr_t connection, const MemberEntry& member);
  bool AddGroup(uintptr_t connection, int32_t groupId);
  bool RemoveGroup(uintptr_t connection, int32_t groupId);
  std::vector<MemberEntry> Members(uintptr_t connection) const;
  std::vector<int32_t> Groups(uintptr_t connection) const;

  bool AddSessionMember(uintptr_t session, const std::string& signInName);
  bool RemoveSessionMember(uintptr_t session, const std::string& signInName);
  std::vector<std::string> SessionMembers(uintptr_t session) const;

 private:
  struct Object {
    ObjectKind Kind;
    uintptr_t Owner = 0;
    std::string Label;
    std::vector<MemberEntry> Members;  // connections
    std::vector<int32_t> Groups;       // connections
    std::vector<std::string> SessionMembers;
  };
  Object* Find(ObjectKind kind, uintptr_t handle);
  const Object* Find(ObjectKind kind, uintptr_t handle) const;

  mutable std::mutex Mutex_;
  std::map<uintptr_t, Object> Objects_;
  std::map<ObjectKind, bool> Refuse_;
  uintptr_t NextHandle_ = 0x1001;
};

}  // namespace kivhost
