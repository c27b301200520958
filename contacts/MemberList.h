// The contact model of one account: the signed-in user, the members of the four server lists and
// the contact groups. Plain data: nothing here sends a line or raises an event.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/IntList.h"
#include "contacts/NameIndex.h"

// Presence: 0 FLN, 1 NLN, 2 BSY, 3 IDL, 4 BRB, 5 AWY, 6 PHN, 7 LUN, 8 HDN; the host uses the same
// values.
using TMsnStatus = std::uint8_t;

enum class TMsnListType : std::uint8_t { FL = 0, RL = 1, AL = 2, BL = 3 };

// "FL", "RL", "AL" or "BL"; "" for a value above 3.
std::string_view ListTypeName(TMsnListType type);

// The pseudo-member that stands for everybody in none of the lists; it carries the privacy
// setting in the allow or block list.
inline constexpr std::string_view OtherUsersSignInName = "all_user_not_in_the_list";
inline constexpr std::u16string_view OtherUsersName = u"【その他のユーザ】";

class TMsnMemberBase {
 public:
  TMsnMemberBase() = default;
  TMsnMemberBase(const TMsnMemberBase&) = default;
  TMsnMemberBase& operator=(const TMsnMemberBase&) = default;
  virtual ~TMsnMemberBase() = default;

  // The account name, the key of every lookup. A setter rather than a field so that a list
  // holding the member keeps its name index right.
  const std::string& SignInName() const { return SignInName_; }
  virtual void SetSignInName(std::string signInName) { SignInName_ = std::move(signInName); }

  // Copies SignInName, Name and Status.
  virtual void Assign(const TMsnMemberBase& source);

  std::u16string Name;    // display name, decoded from the wire
  TMsnStatus Status = 0;  // 0 offline

 private:
  std::string SignInName_;
};

class TMsnMemberList;

class TMsnMember : public TMsnMemberBase {
 public:
  TMsnMember() = default;
  // Not copyable: a member belongs to at most one list, which knows it by address.
  TMsnMember(const TMsnMember&) = delete;
  TMsnMember& operator=(const TMsnMember&) = delete;

  // Also re-indexes the member in its list, if it has one.
  void SetSignInName(std::string signInName) override;

  TIntegerList GroupIds;  // ids of the groups the member belongs to
  bool Typing = false;    // the two typing fields are used by chat sessions only
  std::chrono::steady_clock::time_point TypingSince{};

 private:
  friend class TMsnMemberList;
  friend class TNameIndex;
  TMsnMemberList* Owner_ = nullptr;
  int Index_ = -1;  // position in Owner_
};

// The profile values the server sends after sign-in. Kept in memory only.
struct TMsnPassportInfo {
  int32_t LoginTime = 0;
  bool EmailEnabled = false;
  int32_t MemberIdHigh = 0;
  int32_t MemberIdLow = 0;
  int32_t lang_preference = 0;
  std::string preferredEmail;
  std::string country;
  std::string PostalCode;
  std::string Gender;
  int32_t Kid = 0;
  int32_t Age = 0;
  int32_t sid = 0;
  int32_t kv = 0;
  std::string MSPAuth;
  std::string ClientIP;
  int32_t ClientPort = 0;
  int32_t ReceivedAt = 0;  // local time of arrival, DOS date (high 16 bits) and time (low 16)
};

// The signed-in account.
class TMsnUser : public TMsnMemberBase {
 public:
  // Copies the base fields and, when source is a TMsnUser too, Password and Profile.
  void Assign(const TMsnMemberBase& source) override;

  std::string Password;  // as given to the sign-in; memory only
  TMsnPassportInfo Profile;
};

// Owns its members, in order of insertion. Lookup by sign-in name is exact (letter case
// included), gives the first of equal names, and costs O(1) whatever the list's size: the list
// keeps an index by name (TNameIndex) that Add, Delete, Clear and TMsnMember::SetSignInName keep
// right.
class TMsnMemberList {
 public:
  TMsnMemberList() = default;
  TMsnMemberList(const TMsnMemberList&) = delete;
  TMsnMemberList& operator=(const TMsnMemberList&) = delete;
  ~TMsnMemberList();

  int Count() const { return static_cast<int>(Items_.size()); }
  TMsnMember& Items(int index) const { return *Items_[static_cast<size_t>(index)]; }
  // Appends a new member with status 0, no name and no groups.
  TMsnMember& Add(std::string signInName = {});
  // Frees the member at index; later members move down by one.
  void Delete(int index);
  // Makes room for count members, so that a list of known size grows without copying.
  void Reserve(int count);
  void Clear();

  TMsnMember* Find(std::string_view signInName) const;
  int IndexOf(std::string_view signInName) const;
  bool Contains(std::string_view signInName) const { return Find(signInName) != nullptr; }
  // Starts fetching into the cache what Find(signInName) and a look at the member found will read;
  // changes nothing.
  void Prefetch(std::string_view signInName) const { ByName_.Prefetch(signInName); }

  bool Synchronized = false;  // set once the list synchronisation after sign-in has completed

 private:
  friend class TMsnMember;

  void Rename(TMsnMember& member, std::string signInName);
  // The index holds the first member of each name: once that one has gone out of it, the next
  // of the name from position from on goes in.
  void IndexNextNamed(std::string_view signInName, int from);

  std::vector<std::unique_ptr<TMsnMember>> Items_;
  TNameIndex ByName_;
};

class TMsnGroup {
 public:
  std::u16string Name;  // decoded from the wire
  int32_t Id = 0;       // the server's group id
};

// Owns its groups, in order of insertion.
class TMsnGroupList {
 public:
  int Count() const { return static_cast<int>(Items_.size()); }
  TMsnGroup& Items(int index) const { return *Items_[static_cast<size_t>(index)]; }
  // Appends a new group with an empty name and id 0.
  TMsnGroup& Add();
  void Delete(int index) { Items_.erase(Items_.begin() + index); }
  void Clear() { Items_.clear(); }
  // Position of the first group with the id, or -1. A linear search: an account has few groups.
  int IndexOfId(int32_t id) const;

 private:
  std::vector<std::unique_ptr<TMsnGroup>> Items_;
};
