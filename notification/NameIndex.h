// The index of a member list by sign-in name: open addressing with linear probing over a table of
// (hash, member) slots, a power of two long and at most half full, so that a lookup reads one or
// two neighbouring slots whatever the list's size, where a node-based table chases a pointer or
// more per step through memory that a large list spreads far beyond the caches.
//
// Members go in at the next lookup or removal, all at once: a list arriving at sign-in is indexed
// in one pass when it is first searched, each slot's miss in the cache overlapping the next ones,
// and a list that nobody searches is never indexed.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class TMsnMember;

class TNameIndex {
 public:
  void Clear();
  // Indexes the member under its present sign-in name. Equal names may be indexed several times.
  void Insert(TMsnMember& member);
  // Takes the member out; it must be indexed, under its present sign-in name.
  void Erase(const TMsnMember& member);
  // Of the members indexed under name (exact, letter case included), the first by position.
  TMsnMember* Find(std::string_view name) const;

 private:
  struct TSlot {
    std::size_t Hash = 0;
    TMsnMember* Member = nullptr;  // none: the slot is free
  };

  std::size_t Mask() const { return Slots_.size() - 1; }
  void TakeInInserted() const;
  void Place(const TSlot& slot) const;

  mutable std::vector<TSlot> Slots_;
  mutable std::size_t Placed_ = 0;      // members in Slots_
  mutable std::vector<TSlot> Inserted_;  // members not yet placed, their hashes taken while at hand
};
