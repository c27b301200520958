#include "notification/MemberList.h"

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
  // Goes through the virtual setter, so assigning to a listed member re-indexes it.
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
  // The cast gives null for a source that is no TMsnUser; Password and Profile then keep their
  // values.
  if (auto user = dynamic_cast<const TMsnUser*>(&source)) {
    Password = user->Password;
    Profile = user->Profile;
  }
}

TMsnMemberList::~TMsnMemberList() { Clear(); }

TMsnMember& TMsnMemberList::Add(std::string signInName) {
  auto& member = *Items_.emplace_back(std::make_unique<TMsnMember>());
  member.TMsnMemberBase::SetSignInName(std::move(signInName));
  member.Owner_ = this;
  member.Index_ = Count() - 1;
  IndexName(member);
  return member;
}

void TMsnMemberList::Reserve(int count) {
  if (count <= 0) return;
  Items_.reserve(static_cast<size_t>(count));
  ByName_.reserve(static_cast<size_t>(count));
}

void TMsnMemberList::Delete(int index) {
  UnindexName(Items(index));
  Items_.erase(Items_.begin() + index);
  for (size_t i = static_cast<size_t>(index); i < Items_.size(); ++i) Items_[i]->Index_ = int(i);
}

void TMsnMemberList::Clear() {
  ByName_.clear();
  Items_.clear();
}

TMsnMember* TMsnMemberList::Find(std::string_view signInName) const {
  // Equal names are rare (a server sending an entry twice): the first by position wins.
  auto [first, last] = ByName_.equal_range(signInName);
  TMsnMember* found = nullptr;
  for (auto at = first; at != last; ++at)
    if (!found || at->second->Index_ < found->Index_) found = at->second;
  return found;
}

int TMsnMemberList::IndexOf(std::string_view signInName) const {
  TMsnMember* member = Find(signInName);
  return member ? member->Index_ : -1;
}

void TMsnMemberList::IndexName(TMsnMember& member) { ByName_.emplace(member.SignInName(), &member); }

void TMsnMemberList::UnindexName(TMsnMember& member) {
  auto [first, last] = ByName_.equal_range(member.SignInName());
  for (auto at = first; at != last; ++at)
    if (at->second == &member) {
      ByName_.erase(at);
      return;
    }
}

void TMsnMemberList::Rename(TMsnMember& member, std::string signInName) {
  if (member.SignInName() == signInName) return;
  UnindexName(member);
  member.TMsnMemberBase::SetSignInName(std::move(signInName));
  IndexName(member);
}

TMsnGroup& TMsnGroupList::Add() { return *Items_.emplace_back(std::make_unique<TMsnGroup>()); }

int TMsnGroupList::IndexOfId(int32_t id) const {
  for (size_t i = 0; i < Items_.size(); ++i)
    if (Items_[i]->Id == id) return int(i);
  return -1;
}
