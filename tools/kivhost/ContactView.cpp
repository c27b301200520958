/*
 * Joins one connection's member list with the properties stored for it, and renders the result as
 * text. BuildContactView first folds the (list, name) pairs into one set of lists per sign-in
 * name, then makes a section for each announced group, and last places each contact by its group
 * property, so the sections have to exist before the contacts are placed. FormatContactView works
 * from the finished view alone and reads neither store.
 */
#include "ContactView.h"

#include <algorithm>
#include <map>

#include "MsnCodes.h"
#include "RecordDecoding.h"

namespace kivhost {

namespace {

// Also the smallest possible list type, so it sorts first in MakeEntry, and that is what gives it
// precedence there.
constexpr uint32_t ForwardList = 0;
constexpr uint32_t NameKey = 1001, StatusKey = 1002, GroupKey = 1005;

std::optional<PropertyValue> MemberValue(const PropertyStore& properties, uintptr_t connection, uint32_t list,
                                         const std::string& name, uint32_t key) {
  return properties.Get(MemberAddress(connection, list, name, key));
}

// Name and status come from the forward list when the contact is on it (presence is reported
// there), else from the first list that has them.
ContactEntry MakeEntry(const PropertyStore& properties, uintptr_t connection, const std::string& name,
                       std::vector<uint32_t> lists) {
  // The loop below keeps the first value it finds, so this order sets the precedence: lists {3, 0,
  // 1} become {0, 1, 3} and list 0 is asked first.
  std::sort(lists.begin(), lists.end());
  ContactEntry entry{name, {}, 0, lists};
  bool haveName = false, haveStatus = false;
  for (uint32_t list : lists) {
    if (auto value = MemberValue(properties, connection, list, name, NameKey); value && !haveName) {
      entry.Name = value->Text;
      haveName = true;
    }
    if (auto value = MemberValue(properties, connection, list, name, StatusKey); value && !haveStatus) {
      entry.Status = value->Integer;
      haveStatus = true;
    }
  }
  return entry;
}

}  // namespace

ContactView BuildContactView(const HostObjects& objects, const PropertyStore& properties, uintptr_t connection) {
  // Sign-in names in the order they first appear, with their lists.
  std::vector<std::string> order;
  std::map<std::string, std::vector<uint32_t>> lists;
  ContactView view;
  for (const MemberEntry& member : objects.Members(connection)) {
    if (member.SignInName == PrivacyPseudoMember) {
      view.PrivacyList = member.ListType;
      continue;
    }
    // A map alone would return the names sorted; order records a name only when its entry is new,
    // so a person on three lists appears once, at the first position.
    auto [it, added] = lists.try_emplace(member.SignInName);
    if (added) order.push_back(member.SignInName);
    it->second.push_back(member.ListType);
  }

  for (int32_t id : objects.Groups(connection)) {
    PropertyAddress address;
    address.Target = PropertyTarget::Group;
    address.Object = connection;
    address.GroupId = id;
    address.Key = NameKey;
    auto name = properties.Get(address);
    // An announced group without a stored name gets an empty name, not nullopt, which is kept for
    // ids that were never announced and prints as "(unknown group)".
    view.Groups.push_back({id, name ? name->Text : std::u16string(), {}});
  }
  for (const std::string& name : order) {
    ContactEntry entry = MakeEntry(properties, connection, name, lists[name]);
    if (std::find(entry.Lists.begin(), entry.Lists.end(), ForwardList) == entry.Lists.end()) {
      view.NotInForwardList.push_back(std::move(entry));
      continue;
    }
    auto group = MemberValue(properties, connection, ForwardList, name, GroupKey);
    // A contact with no group property goes to group 0.
    int32_t id = group ? group->Integer : 0;
    auto section = std::find_if(view.Groups.begin(), view.Groups.end(), [&](const GroupSection& s) { return s.Id == id; });
    // Appended at the end, so announced groups keep their places; later contacts with the same id
    // find this section. The insert may move the vector's storage, hence the iterator is taken
    // from its result.
    if (section == view.Groups.end()) section = view.Groups.insert(view.Groups.end(), GroupSection{id, std::nullopt, {}});
    section->Contacts.push_back(std::move(entry));
  }
  return view;
}

std::string FormatContactView(const ContactView& view) {
  auto contactLine = [](const ContactEntry& entry) {
    std::string lists;
    for (uint32_t list : entry.Lists) lists += (lists.empty() ? "" : " ") + ListCode(list);
    return "    " + entry.SignInName + " " + StatusCode(entry.Status) + " \"" + ToUtf8(entry.Name) + "\" [" + lists +
           "]\n";
  };
  std::string text;
  if (view.PrivacyList)
    text += std::string("  privacy: ") + ListCode(*view.PrivacyList) +
            (*view.PrivacyList == 2 ? " (people on no list may see you)\n" : " (only the allow list may see you)\n");
  for (const GroupSection& group : view.Groups) {
    text += "  " + (group.Name ? ToUtf8(*group.Name) : std::string("(unknown group)")) + " (group " +
            std::to_string(group.Id) + ")\n";
    for (const ContactEntry& entry : group.Contacts) text += contactLine(entry);
  }
  if (!view.NotInForwardList.empty()) {
    text += "  not in the forward list\n";
    for (const ContactEntry& entry : view.NotInForwardList) text += contactLine(entry);
  }
  return text;
}

}  // namespace kivhost
