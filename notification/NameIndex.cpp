#include "notification/NameIndex.h"

#include <bit>
#include <functional>

#include "notification/MemberList.h"

namespace {

constexpr std::size_t kFewestSlots = 16;

std::size_t HashOf(std::string_view name) { return std::hash<std::string_view>()(name); }

}  // namespace

void TNameIndex::Clear() {
  // Emptied lists (at the end of a connection) hand their memory back.
  Slots_ = {};
  Placed_ = 0;
  Inserted_ = {};
}

void TNameIndex::Insert(TMsnMember& member) { Inserted_.push_back({HashOf(member.SignInName()), &member}); }

void TNameIndex::Erase(const TMsnMember& member) {
  TakeInInserted();
  if (Placed_ == 0) return;
  std::size_t at = HashOf(member.SignInName()) & Mask();
  for (; Slots_[at].Member != &member; at = (at + 1) & Mask())
    if (!Slots_[at].Member) return;  // not indexed: nothing to take out
  // Backward shift: each later slot of the run that may stand here moves up, so that no lookup
  // meets a free slot before the end of its run.
  for (std::size_t next = (at + 1) & Mask(); Slots_[next].Member; next = (next + 1) & Mask()) {
    std::size_t home = Slots_[next].Hash & Mask();
    if (((next - home) & Mask()) >= ((next - at) & Mask())) {
      Slots_[at] = Slots_[next];
      at = next;
    }
  }
  Slots_[at] = TSlot();
  --Placed_;
}

TMsnMember* TNameIndex::Find(std::string_view name) const {
  TakeInInserted();
  if (Placed_ == 0) return nullptr;
  const std::size_t hash = HashOf(name);
  TMsnMember* found = nullptr;
  // Equal names are rare (a server sending an entry twice): the first by position wins.
  for (std::size_t at = hash & Mask(); Slots_[at].Member; at = (at + 1) & Mask()) {
    TMsnMember* member = Slots_[at].Member;
    if (Slots_[at].Hash == hash && member->SignInName() == name && (!found || member->Index_ < found->Index_))
      found = member;
  }
  return found;
}

void TNameIndex::TakeInInserted() const {
  if (Inserted_.empty()) return;
  const std::size_t count = Placed_ + Inserted_.size();
  // At most half full; grown, the table is laid out again.
  const std::size_t slots = std::bit_ceil(count < kFewestSlots / 2 ? kFewestSlots : 2 * count);
  if (slots > Slots_.size()) {
    std::vector<TSlot> old(slots);
    old.swap(Slots_);
    for (const TSlot& slot : old)
      if (slot.Member) Place(slot);
  }
  for (const TSlot& slot : Inserted_) Place(slot);
  Placed_ = count;
  Inserted_.clear();
}

void TNameIndex::Place(const TSlot& slot) const {
  std::size_t at = slot.Hash & Mask();
  while (Slots_[at].Member) at = (at + 1) & Mask();
  Slots_[at] = slot;
}
