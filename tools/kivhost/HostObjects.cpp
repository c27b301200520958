/*
 * Holds objects of all kinds in one map from handle to Object, under a single mutex that each
 * public method takes for its whole run. Lookups go through Find, which checks the kind as well as
 * the handle, so a session's handle passed as a connection counts as unknown. The list methods
 * find their object and leave the change to AddUnique or RemoveItem, while the getters return
 * copies that callers can walk without the lock.
 */
#include "HostObjects.h"

#include <algorithm>

namespace kivhost {

namespace {

// Keeps the order of addition. For a MemberEntry, equality covers list type and name, so one
// person can be on several lists but only once on each.
template <typename T>
bool AddUnique(std::vector<T>& list, const T& item) {
  if (std::find(list.begin(), list.end(), item) != list.end()) return false;
  list.push_back(item);
  return true;
}

// Removing one item is enough, because AddUnique lets no duplicates in; the rest keep their order.
template <typename T>
bool RemoveItem(std::vector<T>& list, const T& item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

// Stays in force until it is called again with false for that kind.
void HostObjects::SetRefuseCreate(ObjectKind kind, bool refuse) {
  std::lock_guard lock(Mutex_);
  Refuse_[kind] = refuse;
}

// Takes no lock itself: the caller must already hold Mutex_, which is not recursive. The pointer
// is good only while the lock is held, since Delete may erase the object afterwards.
HostObjects::Object* HostObjects::Find(ObjectKind kind, uintptr_t handle) {
  auto it = Objects_.find(handle);
  return it != Objects_.end() && it->second.Kind == kind ? &it->second : nullptr;
}

const HostObjects::Object* HostObjects::Find(ObjectKind kind, uintptr_t handle) const {
  auto it = Objects_.find(handle);
  return it != Objects_.end() && it->second.Kind == kind ? &it->second : nullptr;
}

uintptr_t HostObjects::Create(ObjectKind kind, uintptr_t owner, const std::string& label) {
  std::lock_guard lock(Mutex_);
  // A kind that was never set is added here as false, so creation is allowed by default.
  if (Refuse_[kind]) return 0;
  // These checks come before the handle is taken, so a failed creation uses none up. The owner of
  // a connection is stored unchecked.
  if (kind == ObjectKind::Session && !Find(ObjectKind::Connection, owner)) return 0;
  if (kind == ObjectKind::FileSession && !Find(ObjectKind::Session, owner)) return 0;
  uintptr_t handle = NextHandle_++;
  Objects_[handle] = Object{kind, owner, label, {}, {}, {}};
  return handle;
}

bool HostObjects::Delete(ObjectKind kind, uintptr_t handle) {
  std::lock_guard lock(Mutex_);
  if (!Find(kind, handle)) return false;
  Objects_.erase(handle);
  return true;
}

bool HostObjects::Exists(ObjectKind kind, uintptr_t handle) const {
  std::lock_guard lock(Mutex_);
  return Find(kind, handle) != nullptr;
}

std::vector<uintptr_t> HostObjects::Handles(ObjectKind kind) const {
  std::lock_guard lock(Mutex_);
  std::vector<uintptr_t> handles;
  // The map is ordered by handle and handles only grow, so the result is in order of creation.
  for (const auto& [handle, object] : Objects_)
    if (object.Kind == kind) handles.push_back(handle);
  return handles;
}

// The owner existed when the object was created but may be gone by now: Delete removes just the
// one object and leaves those that belong to it. Exists tells whether the handle returned is still
// live.
uintptr_t HostObjects::Owner(ObjectKind kind, uintptr_t handle) const {
  std::lock_guard lock(Mutex_);
  const Object* object = Find(kind, handle);
  return object ? object->Owner : 0;
}

bool HostObjects::AddMember(uintptr_t connection, const MemberEntry& member) {
  std::lock_guard lock(Mutex_);
  Object* object = Find(ObjectKind::Connection, connection);
  return object && AddUnique(object->Members, member);
}

bool HostObjects::RemoveMember(uintptr_t connection, const MemberEntry& member) {
  std::lock_guard lock(Mutex_);
  Object* object = Find(ObjectKind::Connection, connection);
  return object && RemoveItem(object->Members, member);
}

bool HostObjects::AddGroup(uintptr_t connection, int32_t groupId) {
  std::lock_guard lock(Mutex_);
  Object* object = Find(ObjectKind::Connection, connection);
  return object && AddUnique(object->Groups, groupId);
}

bool HostObjects::RemoveGroup(uintptr_t connection, int32_t groupId) {
  std::lock_guard lock(Mutex_);
  Object* object = Find(ObjectKind::Connection, connection);
  return object && RemoveItem(object->Groups, groupId);
}

std::vector<MemberEntry> HostObjects::Members(uintptr_t connection) const {
  std::lock_guard lock(Mutex_);
  const Object* object = Find(ObjectKind::Connection, connection);
  // An unknown connection and one without members both give an empty list; Exists tells them
  // apart.
  return object ? object->Members : std::vector<MemberEntry>{};
}

std::vector<int32_t> HostObjects::Groups(uintptr_t connection) const {
  std::lock_guard lock(Mutex_);
  const Object* object = Find(ObjectKind::Connection, connection);
  return object ? object->Groups : std::vector<int32_t>{};
}

bool HostObjects::AddSessionMember(uintptr_t session, const std::string& signInName) {
  std::lock_guard lock(Mutex_);
  Object* object = Find(ObjectKind::Session, session);
  // Names are compared byte for byte, so spellings that differ in case count as two members.
  return object && AddUnique(object->SessionMembers, signInName);
}

bool HostObjects::RemoveSessionMember(uintptr_t session, const std::string& signInName) {
  std::lock_guard lock(Mutex_);
  Object* object = Find(ObjectKind::Session, session);
  return object && RemoveItem(object->SessionMembers, signInName);
}

std::vector<std::string> HostObjects::SessionMembers(uintptr_t session) const {
  std::lock_guard lock(Mutex_);
  const Object* object = Find(ObjectKind::Session, session);
  return object ? object->SessionMembers : std::vector<std::string>{};
}

}  // namespace kivhost
