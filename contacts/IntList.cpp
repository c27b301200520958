/*
 * Later items move down one place; further equal values stay.
 */
#include "contacts/IntList.h"

#include <algorithm>

void TIntegerList::Remove(int32_t value) {
  auto found = std::find(Items_.begin(), Items_.end(), value);
  if (found != Items_.end()) Items_.erase(found);
}
