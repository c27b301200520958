// A list of signed 32-bit integers (a member's group ids). Duplicates are allowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TIntegerList {
 public:
  int Count() const { return static_cast<int>(Items_.size()); }
  int32_t Items(int index) const { return Items_[static_cast<std::size_t>(index)]; }
  void Add(int32_t value) { Items_.push_back(value); }
  void Delete(int index) { Items_.erase(Items_.begin() + index); }
  void Clear() { Items_.clear(); }
  // The value at Count() - 1; 0 (the "no group" id) when the list is empty.
  int32_t Last() const { return Items_.empty() ? 0 : Items_.back(); }
  // Removes the first occurrence of value; nothing when it is absent.
  void Remove(int32_t value);

 private:
  std::vector<int32_t> Items_;
};
