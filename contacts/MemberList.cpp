/*
 * Keeps three things in step: a member's sign-in name, its position and the list's name index.
 * Renaming a listed member goes through its owning list, which takes it out of the index under the
 * old name and puts it back under the new one. When the member taken out was the indexed one of
 * several namesakes, the next by position replaces it.
 */
#include "contacts/MemberList.h"

#include <algorithm>

std::string_view ListTypeName(TMsnListType type) {
  switch (type) {
    case TMsnListType::FL: return "FL";
    case TMsnListType::RL: return "RL";
    case TMsnListType::AL: return "AL";
    case TMsnListType::BL: return "BL";
  }
  return {};
}

void TMsnMemberBase::Assign(const TMsnMemberBase& source) {
  SetSignInName(source.SignInName());
  Name = source.Name;
  Status = source.Status;
}

void TMsnMember::SetSignInName(std::string signInName) {
  if (Owner_)
    Owner_->Rename(*this, std::move(signInName));
  else
    TMsnMemberBase::SetSignInName(std::move(signInName));
}

void TMsnUser::Assign(const TMsnMemberBase& source) {
  TMsnMemberBase::Assign(source);
  if (auto user = dynamic_cast<const TMsnUser*>(&source)) {
    Password = user->Password;
    Profile = user->Profile;
  }
}

TMsnMemberList::~TMsnMemberList() { Clear(); }

TMsnMember& TMsnMemberList::Add(std::string signInName) {
  auto& member = *Items_.emplace_back(std::make_unique<TMsnMember>());
  // The name comes before Insert, which hashes it at once.
  member.TMsnMemberBase::SetSignInName(std::move(signInName));
  member.Owner_ = this;
  member.Index_ = Count() - 1;
  ByName_.Insert(member);
  return member;
}

void TMsnMemberList::Reserve(int count) {
  if (count > 0) Items_.reserve(static_cast<size_t>(count));
}

void TMsnMemberList::Delete(int index) {
  // Held to the end of the method, since the index and the search for a namesake still read its
  // name.
  std::unique_ptr<TMsnMember> deleted = std::move(Items_[static_cast<size_t>(index)]);
  bool indexed = ByName_.Erase(*deleted);
  Items_.erase(Items_.begin() + index);
  for (size_t i = static_cast<size_t>(index); i < Items_.size(); ++i) Items_[i]->Index_ = int(i);
  // With names a, b, a, deleting position 0 leaves the second a at 1, found from 0 on; deleting
  // position 2 instead changes no entry.
  if (indexed) IndexNextNamed(deleted->SignInName(), index);
}

void TMsnMemberList::IndexNextNamed(std::string_view signInName, int from) {
  for (size_t i = static_cast<size_t>(from); i < Items_.size(); ++i)
    if (Items_[i]->SignInName() == signInName) {
      ByName_.Insert(*Items_[i]);
      return;
    }
}

void TMsnMemberList::Clear() {
  ByName_.Clear();
  Items_.clear();
}

TMsnMember* TMsnMemberList::Find(std::string_view signInName) const { return ByName_.Find(signInName); }

int TMsnMemberList::IndexOf(std::string_view signInName) const {
  TMsnMember* member = Find(signInName);
  return member ? member->Index_ : -1;
}

void TMsnMemberList::Rename(TMsnMember& member, std::string signInName) {
  if (member.SignInName() == signInName) return;
  bool indexed = ByName_.Erase(member);
  std::string former = member.SignInName();
  // The base setter, as the override would call Rename again without end.
  member.TMsnMemberBase::SetSignInName(std::move(signInName));
  ByName_.Insert(member);
  // The indexed member was the first of its name, so only later positions can hold another.
  if (indexed) IndexNextNamed(former, member.Index_ + 1);
}

TMsnGroup& TMsnGroupList::Add() { return *Items_.emplace_back(std::make_unique<TMsnGroup>()); }

int TMsnGroupList::IndexOfId(int32_t id) const {
  for (size_t i = 0; i < Items_.size(); ++i)
    if (Items_[i]->Id == id) return int(i);
  return -1;
}
