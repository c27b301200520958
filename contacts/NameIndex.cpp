#include "contacts/NameIndex.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "contacts/MemberList.h"

namespace {

constexpr std::size_t kFewestSlots = 16;

// Eight bytes at a time, as every lookup and every presence line's look-ahead hashes a name, then
// mixed so that the low bits, which pick the slot, depend on every byte.
std::size_t HashOf(std::string_view name) {
  constexpr std::uint64_t kMultiplier = 0xFF51AFD7ED558CCDu;
  std::uint64_t hash = 0x9E3779B97F4A7C15u ^ name.size();
  std::size_t at = 0;
  for (; name.size() - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + at, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 32;
  }
  // The bytes left: from the word that ends the name when it has one, which the ones already
  // taken are shifted out of, else byte by byte.
  std::uint64_t rest = 0;
  if (name.size() >= 8 && at < name.size()) {
    std::memcpy(&rest, name.data() + name.size() - 8, 8);
    rest >>= 8 * (8 - (name.size() - at));
  } else {
    for (std::size_t shift = 0; at < name.size(); ++at, shift += 8)
      rest |= std::uint64_t{static_cast<unsigned char>(name[at])} << shift;
  }
  hash = (hash ^ rest) * kMultiplier;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  hash ^= hash >> 33;
  return static_cast<std::size_t>(hash);
}

}  // namespace

void TNameIndex::Clear() {
  // Emptied lists (at the end of a connection) hand their memory back.
  Slots_ = {};
  Placed_ = 0;
  Inserted_ = {};
}

void TNameIndex::Insert(TMsnMember& member) { Inserted_.push_back({HashOf(member.SignInName()), &member}); }

bool TNameIndex::Erase(const TMsnMember& member) {
  TakeInInserted();
  if (Placed_ == 0) return false;
  std::size_t at = HashOf(member.SignInName()) & Mask();
  for (; Slots_[at].Member != &member; at = (at + 1) & Mask())
    if (!Slots_[at].Member) return false;  // not indexed: nothing to take out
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
  return true;
}

TMsnMember* TNameIndex::Find(std::string_view name) const {
  TakeInInserted();
  if (Placed_ == 0) return nullptr;
  const std::size_t hash = HashOf(name);
  for (std::size_t at = hash & Mask(); Slots_[at].Member; at = (at + 1) & Mask())
    if (Slots_[at].Hash == hash && Slots_[at].Member->SignInName() == name) return Slots_[at].Member;
  return nullptr;
}

void TNameIndex::Prefetch(std::string_view name) const {
  if (Placed_ == 0 || !Inserted_.empty()) return;
  // Each read of a lookup depends on the one before (the slot gives the member, the member its
  // names), so each call takes one step for each of the names before it: the slot of this name,
  // the member of the name of kCallsPerStep calls ago, whose slot is in the cache by now, and the
  // names of the member of twice as many calls ago. The display name is the one the caller of a
  // lookup at sign-in compares with the name its line brings.
  const std::size_t hash = HashOf(name);
  __builtin_prefetch(&Slots_[hash & Mask()]);
  if (const TMsnMember* member = FirstUnder(PrefetchedHash(kCallsPerStep))) {
    __builtin_prefetch(&member->Name);
    __builtin_prefetch(&member->SignInName());
  }
  if (const TMsnMember* member = FirstUnder(PrefetchedHash(2 * kCallsPerStep))) {
    // A string may end on the cache line after the one it begins on.
    auto fetchWhole = [](const auto& text) {
      __builtin_prefetch(text.data());
      __builtin_prefetch(text.data() + text.size());
    };
    fetchWhole(member->Name);
    fetchWhole(member->SignInName());
  }
  PrefetchedHashes_[Prefetched_++ % PrefetchedHashes_.size()] = hash;
}

std::size_t TNameIndex::PrefetchedHash(std::size_t callsAgo) const {
  static_assert(std::tuple_size_v<decltype(PrefetchedHashes_)> >= 2 * kCallsPerStep,
                "the hashes kept reach back to the names' step");
  return PrefetchedHashes_[(Prefetched_ - callsAgo) % PrefetchedHashes_.size()];
}

const TMsnMember* TNameIndex::FirstUnder(std::size_t hash) const {
  for (std::size_t at = hash & Mask(); Slots_[at].Member; at = (at + 1) & Mask())
    if (Slots_[at].Hash == hash) return Slots_[at].Member;
  return nullptr;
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
  for (const TSlot& slot : Inserted_) Placed_ += Place(slot);
  Inserted_.clear();
}

bool TNameIndex::Place(const TSlot& slot) const {
  std::size_t at = slot.Hash & Mask();
  for (; Slots_[at].Member; at = (at + 1) & Mask()) {
    TMsnMember*& placed = Slots_[at].Member;
    if (Slots_[at].Hash != slot.Hash || placed->SignInName() != slot.Member->SignInName()) continue;
    if (slot.Member->Index_ < placed->Index_) placed = slot.Member;
    return false;
  }
  Slots_[at] = slot;
  return true;
}
