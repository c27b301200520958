// Transaction ids of requests that went out on a connection and have had no answer yet. Ids start
// again with every connection, so the owner forgets them all whenever its connection starts or
// ends: an answer can only belong to a request of the same connection.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

class TAwaitedIds {
 public:
  void Add(std::int32_t id) { Ids_.push_back(id); }
  bool Contains(std::int32_t id) const { return std::find(Ids_.begin(), Ids_.end(), id) != Ids_.end(); }
  // True when id was awaited; it is not any more.
  bool Take(std::int32_t id) {
    auto found = std::find(Ids_.begin(), Ids_.end(), id);
    if (found == Ids_.end()) return false;
    Ids_.erase(found);
    return true;
  }
  void Clear() { Ids_.clear(); }

 private:
  std::vector<std::int32_t> Ids_;
};
