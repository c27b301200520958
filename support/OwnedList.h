// An ordered list that owns its items, the shape of the plug-in's lists of connections and
// sessions: positions from 0, searches that answer -1 when nothing matches.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

template <typename Item>
class TOwnedList {
 public:
  TOwnedList() = default;
  ~TOwnedList() { Clear(); }
  TOwnedList(const TOwnedList&) = delete;
  TOwnedList& operator=(const TOwnedList&) = delete;

  int Count() const { return static_cast<int>(Items_.size()); }
  Item& Items(int index) const { return *Items_[static_cast<std::size_t>(index)]; }
  // Creates an item, appends it and returns it.
  Item& Add() { return *Items_.emplace_back(std::make_unique<Item>()); }
  // Frees the item at index; the later ones move down by one.
  void Delete(int index) { Extract(index).reset(); }
  // Takes the item at index out of the list, for the caller to free.
  std::unique_ptr<Item> Extract(int index) {
    auto at = Items_.begin() + index;
    std::unique_ptr<Item> item = std::move(*at);
    Items_.erase(at);
    return item;
  }
  // Deletes from the front until empty.
  void Clear() {
    while (!Items_.empty()) Delete(0);
  }
  int IndexOf(const Item& item) const {
    return IndexWhere([&](const Item& candidate) { return &candidate == &item; });
  }

 protected:
  // Position of the first item for which matches holds.
  template <typename Predicate>
  int IndexWhere(Predicate matches) const {
    for (int i = 0; i < Count(); ++i)
      if (matches(Items(i))) return i;
    return -1;
  }

 private:
  std::vector<std::unique_ptr<Item>> Items_;
};
