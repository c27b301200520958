// What a person sees of one connection's contacts: the groups in the order the plug-in announced
// them, each with its forward-list members, then the people who are only on the other lists, and
// the privacy setting that the pseudo-member "all_user_not_in_the_list" stands for. Built from the
// host's member and group lists and the properties the plug-in wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostObjects.h"
#include "PropertyStore.h"

namespace kivhost {

inline constexpr const char* PrivacyPseudoMember = "all_user_not_in_the_list";

struct ContactEntry {
  std::string SignInName;
  std::u16string Name;
  int32_t Status = 0;
  std::vector<uint32_t> Lists;  // ascending list types
};

struct GroupSection {
  int32_t Id = 0;
  std::optional<std::u16string> Name;  // none for an id the plug-in never announced
  std::vector<ContactEntry> Contacts;
};

struct ContactView {
  std::vector<GroupSection> Groups;
  std::vector<ContactEntry> NotInForwardList;
  std::optional<uint32_t> PrivacyList;  // the list the pseudo-member is in (AL or BL)
};

ContactView BuildContactView(const HostObjects& objects, const PropertyStore& properties, uintptr_t connection);

// One line per group and per contact, display names in UTF-8:
//   "  Friends (group 1)" / "    bob@example.com NLN "Bob" [FL AL RL]"
std::string FormatContactView(const ContactView& view);

}  // namespace kivhost
