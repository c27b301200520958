/*
 * Splits a typed line at blanks once, on construction, and answers later questions from the
 * result. The whole line and the end of each word are kept beside the words, so that Rest can cut
 * from the original text and keep its inner spacing.
 */
#include "CommandLine.h"

#include <exception>

namespace kivhost {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

CommandLine::CommandLine(std::string line) : Line_(std::move(line)) {
  for (size_t at = 0; at < Line_.size();) {
    if (IsBlank(Line_[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < Line_.size() && !IsBlank(Line_[end])) ++end;
    Words_.push_back(Line_.substr(at, end - at));
    Ends_.push_back(end);
    at = end;
  }
}

std::string CommandLine::Rest(size_t words) const {
  if (words >= Words_.size()) return {};
  size_t from = words == 0 ? 0 : Ends_[words - 1];
  // The check above leaves at least one more word, so both searches succeed. For "say 2  hi  all",
  // Rest(2) starts from offset 5 and returns "hi  all".
  size_t first = Line_.find_first_not_of(" \t\r\n", from);
  size_t last = Line_.find_last_not_of(" \t\r\n");
  return Line_.substr(first, last - first + 1);
}

std::optional<uintptr_t> CommandLine::Number(size_t index) const {
  if (index >= Words_.size()) return std::nullopt;
  try {
    size_t used = 0;
    unsigned long long value = std::stoull(Words_[index], &used, 0);
    // The whole word must be used up, so "12ab" is no number; text without digits or a value too
    // large throws and also gives nothing.
    if (used == Words_[index].size()) return static_cast<uintptr_t>(value);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<int32_t> CommandLine::Integer(size_t index) const {
  if (index >= Words_.size()) return std::nullopt;
  try {
    size_t used = 0;
    long value = std::stol(Words_[index], &used, 10);
    // The range check matters where long is wider than 32 bits; elsewhere std::stol itself throws.
    if (used == Words_[index].size() && value >= INT32_MIN && value <= INT32_MAX) return static_cast<int32_t>(value);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace kivhost
