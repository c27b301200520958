// The properties the plug-in wrote through the six SetInfo services: the current value per
// property and the full history of writes, in order. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "HostTypes.h"

namespace kivhost {

enum class PropertyTarget { Connection, Member, Group, Session, SessionMember, FileSession };

const char* TargetName(PropertyTarget target);

// Which property: the object handle, and for members the list type and sign-in name, for groups
// the group id. Fields that do not apply stay 0 / empty.
struct PropertyAddress {
  PropertyTarget Target = PropertyTarget::Connection;
  uintptr_t Object = 0;
  uint32_t ListType = 0;
  std::string SignInName;
  int32_t GroupId = 0;
  uint32_t Key = 0;

  auto Tie() const { return std::tie(Target, Object, ListType, SignInName, GroupId, Key); }
  bool operator<(const PropertyAddress& other) const { return Tie() < other.Tie(); }
  bool operator==(const PropertyAddress& other) const { return Tie() == other.Tie(); }
};

// The address of a contact's property.
inline PropertyAddress MemberAddress(uintptr_t connection, uint32_t listType, const std::string& signInName,
                                     uint32_t key) {
  PropertyAddress address;
  address.Target = PropertyTarget::Member;
  address.Object = connection;
  address.ListType = listType;
  address.SignInName = signInName;
  address.Key = key;
  return address;
}

struct PropertyWrite {
  PropertyAddress Address;
  PropertyValue Value;
};

class PropertyStore {
 public:
  // Off: only the current values are kept.
  void SetKeepHistory(bool on);
  void Set(const PropertyAddress& address, const PropertyValue& value);
  std::optional<PropertyValue> Get(const PropertyAddress& address) const;
  // Drops the current values of one target of the object (e.g. the members of a connection).
  void Forget(PropertyTarget target, uintptr_t object);
  std::vector<PropertyWrite> History() const;
  // The current values, in address order.
  std::vector<PropertyWrite> Current() const;

 private:
  mutable std::mutex Mutex_;
  std::map<PropertyAddress, PropertyValue> Values_;
  bool KeepHistory_ = true;
  std::vector<PropertyWrite> History_;
};

std::string DescribeAddress(const PropertyAddress& address);

}  // namespace kivhost
