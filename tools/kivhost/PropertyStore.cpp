/*
 * Keeps property values in an ordered map by address and, while history is on, appends each write
 * to a separate list. Each method of the store takes the same mutex and hands out copies, so
 * callers never hold a reference into the shared containers. The free functions turn targets and
 * addresses into readable text and touch no shared state.
 */
#include "PropertyStore.h"

namespace kivhost {

const char* TargetName(PropertyTarget target) {
  switch (target) {
    case PropertyTarget::Connection: return "connection";
    case PropertyTarget::Member: return "member";
    case PropertyTarget::Group: return "group";
    case PropertyTarget::Session: return "session";
    case PropertyTarget::SessionMember: return "session member";
    case PropertyTarget::FileSession: return "file session";
  }
  return "?";
}

// Writes already recorded stay when history is switched off; only later ones are left out.
void PropertyStore::SetKeepHistory(bool on) {
  std::lock_guard lock(Mutex_);
  KeepHistory_ = on;
}

void PropertyStore::Set(const PropertyAddress& address, const PropertyValue& value) {
  std::lock_guard lock(Mutex_);
  // A repeated address replaces its value here but adds another history entry below.
  Values_[address] = value;
  if (KeepHistory_) History_.push_back({address, value});
}

std::optional<PropertyValue> PropertyStore::Get(const PropertyAddress& address) const {
  std::lock_guard lock(Mutex_);
  auto it = Values_.find(address);
  if (it == Values_.end()) return std::nullopt;
  return it->second;
}

// Only current values are dropped; History() still returns the object's earlier writes.
void PropertyStore::Forget(PropertyTarget target, uintptr_t object) {
  std::lock_guard lock(Mutex_);
  // The address order puts the object's values of one target side by side.
  PropertyAddress first;
  first.Target = target;
  first.Object = object;
  auto from = Values_.lower_bound(first);
  auto to = from;
  while (to != Values_.end() && to->first.Target == target && to->first.Object == object) ++to;
  Values_.erase(from, to);
}

std::vector<PropertyWrite> PropertyStore::History() const {
  std::lock_guard lock(Mutex_);
  return History_;
}

std::vector<PropertyWrite> PropertyStore::Current() const {
  std::lock_guard lock(Mutex_);
  std::vector<PropertyWrite> all;
  for (const auto& [address, value] : Values_) all.push_back({address, value});
  return all;
}

// Only the fields that the target uses are printed: group 2 of connection 5 with key 7 gives
// "group 5 group 2 key 7".
std::string DescribeAddress(const PropertyAddress& address) {
  std::string text = std::string(TargetName(address.Target)) + " " + std::to_string(address.Object);
  switch (address.Target) {
    case PropertyTarget::Member:
      text += " list " + std::to_string(address.ListType) + " " + address.SignInName;
      break;
    case PropertyTarget::SessionMember: text += " " + address.SignInName; break;
    case PropertyTarget::Group: text += " group " + std::to_string(address.GroupId); break;
    default: break;
  }
  return text + " key " + std::to_string(address.Key);
}

}  // namespace kivhost
