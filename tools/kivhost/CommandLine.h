// One line a person typed: its words, and the rest of the line after some words, kept as typed,
// for display names and group names that hold spaces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivhost {

class CommandLine {
 public:
  explicit CommandLine(std::string line);

  size_t size() const { return Words_.size(); }
  bool empty() const { return Words_.empty(); }
  const std::string& operator[](size_t index) const { return Words_[index]; }
  // The word, or "" past the end.
  std::string Word(size_t index) const { return index < Words_.size() ? Words_[index] : std::string(); }
  // Everything after the first `words` words, without the blanks around it.
  std::string Rest(size_t words) const;
  // Word `index` as a number (decimal, or hexadecimal after 0x); nothing when it is not one.
  std::optional<uintptr_t> Number(size_t index) const;
  std::optional<int32_t> Integer(size_t index) const;

 private:
  std::string Line_;
  std::vector<std::string> Words_;
  std::vector<size_t> Ends_;  // where each word ends in Line_
};

}  // namespace kivhost
