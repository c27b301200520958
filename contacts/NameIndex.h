// The index of a member list by sign-in name: open addressing with linear probing over a table of
// (hash, member) slots, a power of two long and at most half full, so that a lookup reads one or
// two neighbouring slots whatever the list's size, where a node-based table chases a pointer or
// more per step through memory that a large list spreads far beyond the caches.
//
// Members go in at the next lookup or removal, all at once: a list arriving at sign-in is indexed
// in one pass when it is first searched, each slot's miss in the cache overlapping the next ones,
// and a list that nobody searches is never indexed.
//
// Each name has one slot, its first member by position: a server that sends one entry many times
// makes no run of equal names, which every later placing and lookup would have to read through.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

class TMsnMember;

class TNameIndex {
 public:
  void Clear();
  // Indexes the member under its present sign-in name, unless a member before it by position has
  // the same name (or it is indexed already).
  void Insert(TMsnMember& member);
  // Takes the member out, if it is indexed under its present sign-in name; whether it was. The next
  // member of the same name by position, if any, is then to be inserted.
  bool Erase(const TMsnMember& member);
  // Of the members indexed under name (exact, letter case included), the first by position.
  TMsnMember* Find(std::string_view name) const;
  // Starts fetching into the cache what Find(name) will read, and the found member's display name:
  // the slot now, the member at the third call after, its names at the sixth. Nothing while
  // members wait to be placed (the table may yet grow).
  void Prefetch(std::string_view name) const;

 private:
  struct TSlot {
    std::size_t Hash = 0;
    TMsnMember* Member = nullptr;  // none: the slot is free
  };

  std::size_t Mask() const { return Slots_.size() - 1; }
  // The first member in the table with the hash, or none.
  const TMsnMember* FirstUnder(std::size_t hash) const;
  void TakeInInserted() const;
  // Whether the slot took a free one (not a name placed already).
  bool Place(const TSlot& slot) const;

  mutable std::vector<TSlot> Slots_;
  mutable std::size_t Placed_ = 0;      // members in Slots_
  mutable std::vector<TSlot> Inserted_;  // members not yet placed, their hashes taken while at hand
  // Calls of Prefetch between two steps of one name's lookup: time for each fetch to arrive.
  static constexpr std::size_t kCallsPerStep = 3;
  std::size_t PrefetchedHash(std::size_t callsAgo) const;
  // The hashes of the last eight names given to Prefetch, the one of call n at n % 8.
  mutable std::array<std::size_t, 8> PrefetchedHashes_{};
  mutable std::size_t Prefetched_ = 0;  // calls so far
};
