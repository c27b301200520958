// Contact lists, groups and the privacy setting: the list synchronisation after sign-in, the edits
// the owner asks for and the server's answers and notices.
#include "notification/MsnConnection.h"

#include <algorithm>

#include "support/MsnUtils.h"
#include "support/Numbers.h"

namespace {

// The groupId with which a caller of AddToList or RemoveFromList leaves the group field off the
// line.
constexpr std::int32_t NoGroup = -1;

std::string PrivacyListCode(std::uint8_t mode) { return mode == 0 ? "AL" : "BL"; }

// The group field of an LST line: the ids of a contact in several groups come comma-separated
// ("1,3"). Each id once, in order; pieces that are not numbers are left out.
std::vector<std::int32_t> ListedGroupIds(std::string_view field) {
  // For "1,3" the first pass cuts "1" at comma 1 and moves begin to 2; the second finds no comma,
  // takes the field's end, 3, cuts "3" and leaves begin at 4, past the end, which stops the loop.
  std::vector<std::int32_t> ids;
  for (std::size_t begin = 0; begin <= field.size();) {
    // With no further comma find returns npos; the minimum turns that into the end of the field,
    // so the last piece is cut like the others and comma + 1 cannot overflow.
    std::size_t comma = std::min(field.find(',', begin), field.size());
    auto id = ParseInteger(field.substr(begin, comma - begin));
    if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    begin = comma + 1;
  }
  return ids;
}

}  // namespace

// Sets type and returns the matching list in one expression. For an unknown code it returns null
// and leaves type unset, so callers must test the pointer before they read type.
TMsnMemberList* TMsnConnection::ListByCode(std::string_view code, TMsnListType& type) {
  if (code == "FL") return type = TMsnListType::FL, &ForwardList;
  if (code == "RL") return type = TMsnListType::RL, &ReverseList;
  if (code == "AL") return type = TMsnListType::AL, &AllowList;
  if (code == "BL") return type = TMsnListType::BL, &BlockList;
  return nullptr;
}

// --- requests --------------------------------------------------------------------------------

std::int32_t TMsnConnection::AddToList(TMsnListType list, const std::string& signInName, std::int32_t groupId) {
  // The pseudo-member stands for the privacy setting, so no ADD goes out. A BLP is sent only if
  // the setting would change: adding it to AL while PrivacyMode is 1 asks for mode 0, and adding
  // it to AL while the mode is 0 already sends nothing.
  if (signInName == OtherUsersSignInName) {
    if (list == TMsnListType::AL && PrivacyMode == 1) SetPrivacyMode(0);
    if (list == TMsnListType::BL && PrivacyMode == 0) SetPrivacyMode(1);
    return 1;
  }
  std::string_view code = ListTypeName(list);
  // Checked before an id is taken, so a refused value uses up no transaction id.
  if (!Sendable(code, "list code") || !Sendable(signInName, "sign-in name")) return 0;
  // The forward list is searched whichever list is being added to, because it is only the source
  // of the display name here.
  const TMsnMember* known = ForwardList.Find(signInName);
  // A known contact travels with its display name; an empty one would leave the line a token short.
  std::string name = known ? EncodeName(known->Name) : std::string();
  if (name.empty()) name = signInName;
  std::int32_t id = NextTrId();
  std::string line = "ADD " + std::to_string(id) + " " + std::string(code) + " " + signInName + " " + name;
  if (groupId != NoGroup) line += " " + std::to_string(groupId);
  SendLine(line + "\r\n");
  return id;
}

std::int32_t TMsnConnection::RemoveFromList(TMsnListType list, const std::string& signInName, std::int32_t groupId) {
  // Mirror of AddToList: taking the pseudo-member off one list means asking for the mode of the
  // other. Removing it from AL in mode 0 asks for mode 1.
  if (signInName == OtherUsersSignInName) {
    if (list == TMsnListType::AL && PrivacyMode == 0) SetPrivacyMode(1);
    if (list == TMsnListType::BL && PrivacyMode == 1) SetPrivacyMode(0);
    return 1;
  }
  std::string_view code = ListTypeName(list);
  if (!Sendable(code, "list code") || !Sendable(signInName, "sign-in name")) return 0;
  std::int32_t id = NextTrId();
  std::string line = "REM " + std::to_string(id) + " " + std::string(code) + " " + signInName;
  // With a group id only that membership is to end; without one the contact leaves the whole list.
  // HandleRem makes the same distinction when it reads the answer.
  if (groupId != NoGroup) line += " " + std::to_string(groupId);
  SendLine(line + "\r\n");
  return id;
}

// Only asks. The group enters Groups when HandleGroup handles the server's ADG, which also brings
// the id it is known by from then on.
std::int32_t TMsnConnection::CreateGroup(const std::u16string& name) {
  std::int32_t id = NextTrId();
  SendLine("ADG " + std::to_string(id) + " " + EncodeName(name) + " 0\r\n");
  return id;
}

// Groups stays as it is until the server's notice reaches HandleGroup, so the group can still be
// found in the meantime.
std::int32_t TMsnConnection::DeleteGroup(std::int32_t groupId) {
  std::int32_t id = NextTrId();
  SendLine("RMG " + std::to_string(id) + " " + std::to_string(groupId) + "\r\n");
  return id;
}

std::int32_t TMsnConnection::RenameGroup(std::int32_t groupId, const std::u16string& name) {
  std::int32_t id = NextTrId();
  SendLine("REG " + std::to_string(id) + " " + std::to_string(groupId) + " " + EncodeName(name) + " 0\r\n");
  return id;
}

// Sends the wish and leaves PrivacyMode alone; HandlePrivacy changes it when the server's BLP
// comes. Mode 0 is sent as AL, any other value as BL.
void TMsnConnection::SetPrivacyMode(std::uint8_t mode) {
  SendLine("BLP " + std::to_string(NextTrId()) + " " + PrivacyListCode(mode) + "\r\n");
}

// --- answers and notices ---------------------------------------------------------------------

void TMsnConnection::HandleSyn(const TTokens& tokens) {
  // A missing or unreadable count becomes 0 and is then treated like an empty list.
  ListTotal = IntegerOr(TokenAt(tokens, 3), 0);
  ListReceived = 0;
  // Room for the announced list at once, within reason: the count is the server's word.
  constexpr std::int32_t kMostReserved = 1 << 17;
  for (TMsnMemberList* list : {&ForwardList, &ReverseList, &AllowList, &BlockList})
    list->Reserve(std::min(ListTotal, kMostReserved));
  // HandleLst compares the counters only after counting a line, so with a total of 0 they would
  // never meet there; the synchronisation has to end here.
  if (ListTotal == 0) ListsSynchronized();
}

// All four lists are marked before the event is raised, so a handler finds none of them still
// unsynchronised.
void TMsnConnection::ListsSynchronized() {
  for (TMsnMemberList* list : {&ForwardList, &ReverseList, &AllowList, &BlockList}) list->Synchronized = true;
  if (OnListSynchronized) OnListSynchronized(*this, 0);
}

void TMsnConnection::HandleLst(const TTokens& tokens) {
  // Counted before the bits are looked at: the announced total is in lines, and an entry of no
  // list must count too or the end would never be reached.
  ++ListReceived;
  const std::int32_t bits = IntegerOr(TokenAt(tokens, 3), 0);
  // An entry of no list (bits 0) makes nothing.
  if ((bits & 15) != 0) AddListed(tokens, bits);
  // Tested after AddListed, so the last contact is in its lists before the owner hears that they
  // are complete.
  if (ListReceived == ListTotal) ListsSynchronized();
}

void TMsnConnection::AddListed(const TTokens& tokens, std::int32_t bits) {
  // The order of the rows is the order of the events: bits 11 (1 + 2 + 8) add the contact to the
  // forward, allow and reverse lists, in that sequence.
  static constexpr struct {
    std::int32_t Mask;
    TMsnListType Type;
    TMsnMemberList TMsnConnection::*List;
  } order[] = {{1, TMsnListType::FL, &TMsnConnection::ForwardList},
               {2, TMsnListType::AL, &TMsnConnection::AllowList},
               {4, TMsnListType::BL, &TMsnConnection::BlockList},
               {8, TMsnListType::RL, &TMsnConnection::ReverseList}};
  std::vector<std::int32_t> groupIds;  // of the forward-list entry, the only one with groups
  if (bits & 1) groupIds = ListedGroupIds(TokenAt(tokens, 4));
  // Decoded once for all the lists the entry goes into.
  DecodeNameInto(DecodedName_, TokenAt(tokens, 2));
  for (const auto& bit : order) {
    if ((bits & bit.Mask) == 0) continue;
    TMsnMember& member = (this->*bit.List).Add(std::string(TokenAt(tokens, 1)));
    member.Name = DecodedName_;
    const bool grouped = bit.Type == TMsnListType::FL && !groupIds.empty();
    // Group 0 marks an entry without a group. For "1,3" the forward-list member is announced by
    // OnMemberAdd with group 1, and group 3 follows below as a group change.
    member.GroupIds.Add(grouped ? groupIds.front() : 0);
    // The member reference is used again after this event, so handlers must leave the entry in its
    // list.
    if (OnMemberAdd) OnMemberAdd(*this, bit.Type, member);
    if (!grouped) continue;
    // Each further group reaches the owner as an ADD into a second group does.
    for (std::size_t i = 1; i < groupIds.size(); ++i) {
      member.GroupIds.Add(groupIds[i]);
      if (OnMemberGroupChange) OnMemberGroupChange(*this, member);
    }
  }
}

void TMsnConnection::HandleAdd(const TTokens& tokens) {
  TMsnListType type;
  TMsnMemberList* list = ListByCode(TokenAt(tokens, 2), type);
  if (list == nullptr) return;
  std::string_view group = TokenAt(tokens, 6);
  // A contact already in the list gets no second entry. The ADD then means a further group, and
  // the owner hears a group change instead of an add.
  if (TMsnMember* member = list->Find(TokenAt(tokens, 4))) {
    if (!group.empty()) member->GroupIds.Add(IntegerOr(group, 0));
    if (OnMemberGroupChange) OnMemberGroupChange(*this, *member);
    return;
  }
  TMsnMember& member = list->Add(std::string(TokenAt(tokens, 4)));
  member.Name = DecodeName(TokenAt(tokens, 5));
  if (!group.empty()) member.GroupIds.Add(IntegerOr(group, 0));
  // Without a group field the entry gets group 0, as in AddListed, before the owner sees it.
  if (member.GroupIds.Count() == 0) member.GroupIds.Add(0);
  if (OnMemberAdd) OnMemberAdd(*this, type, member);
}

void TMsnConnection::HandleRem(const TTokens& tokens) {
  TMsnListType type;
  TMsnMemberList* list = ListByCode(TokenAt(tokens, 2), type);
  if (list == nullptr) return;
  int index = list->IndexOf(TokenAt(tokens, 4));
  if (index < 0) return;
  TMsnMember& member = list->Items(index);
  std::string_view group = TokenAt(tokens, 5);
  // With groups 1 and 3, a REM for group 3 leaves 1 and is only a group change. A REM for the last
  // group falls through and removes the contact itself.
  if (!group.empty()) {
    member.GroupIds.Remove(IntegerOr(group, -1));
    if (member.GroupIds.Count() != 0) {
      if (OnMemberGroupChange) OnMemberGroupChange(*this, member);
      return;
    }
  }
  // Raised while the member still exists, so the handler can read it; the deletion must come
  // after.
  if (OnMemberRemove) OnMemberRemove(*this, type, member);
  // The position is looked up anew because the handler has run in between and the earlier index
  // may no longer hold.
  list->Delete(list->IndexOf(TokenAt(tokens, 4)));
}

void TMsnConnection::HandleGroup(const TTokens& tokens) {
  std::string_view command = tokens[0];
  if (command == "LSG" || command == "ADG") {
    bool listed = command == "LSG";
    TMsnGroup& group = Groups.Add();
    // LSG has the id in field 1 and the name in field 2; ADG has the name in field 3 and the id in
    // field 4.
    group.Id = IntegerOr(TokenAt(tokens, listed ? 1 : 4), 0);
    group.Name = DecodeName(TokenAt(tokens, listed ? 2 : 3));
    if (OnGroupAdd) OnGroupAdd(*this, group);
    if (OnGroupsChange) OnGroupsChange(*this);
    return;
  }
  int index = Groups.IndexOfId(IntegerOr(TokenAt(tokens, 3), -1));
  if (index < 0) return;
  TMsnGroup& group = Groups.Items(index);
  if (command == "REG") {
    group.Name = DecodeName(TokenAt(tokens, 4));
    if (OnGroupRename) OnGroupRename(*this, group);
    return;
  }
  // Whatever is not LSG, ADG or REG ends up here as a removal. As in HandleRem, the event comes
  // before the deletion and the index is looked up again.
  if (OnGroupRemove) OnGroupRemove(*this, group);
  Groups.Delete(Groups.IndexOfId(IntegerOr(TokenAt(tokens, 3), -1)));
  if (OnGroupsChange) OnGroupsChange(*this);
}

void TMsnConnection::HandlePrivacy(const TTokens& tokens) {
  if (tokens[0] != "BLP") return;
  // The mode is in field 1 of a BLP that comes with the synchronisation and in field 3 of an
  // answer, where field 1 holds the transaction id.
  std::string_view inSyn = TokenAt(tokens, 1);
  std::string_view answered = TokenAt(tokens, 3);
  if (inSyn == "AL" || answered == "AL") PrivacyMode = 0;
  else if (inSyn == "BL" || answered == "BL") PrivacyMode = 1;
  else return;  // names neither list: adding and at once removing the pseudo-member would mean nothing
  std::string modeList = PrivacyListCode(PrivacyMode);
  std::string otherList = PrivacyListCode(PrivacyMode == 0 ? 1 : 0);
  std::string name(OtherUsersSignInName);
  // The change is replayed as an ADD and a REM of the pseudo-member, so the lists and the owner's
  // events follow the usual path. The "0" fields are fillers that the two handlers do not read.
  HandleAdd({"ADD", "0", modeList, "0", name, EncodeName(OtherUsersName)});
  HandleRem({"REM", "0", otherList, "0", name});
}
