/*
 * Parses arbitrary text into header lines, bounds their number by the line breaks, and checks
 * lookup by name against the first line holding '='.
 */
#include <algorithm>

#include "support/MsnUtils.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view text = AsText(data, size);
  THeaderList headers = ParseHeaders(text);
  size_t breaks = std::count_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
  // A CRLF counts as two breaks, so "a\r\nb" may give up to three lines.
  Require(size_t(headers.Count()) <= breaks + 1, "no more lines than line breaks plus one");
  const std::string* named = nullptr;
  for (const std::string& line : headers.Lines()) {
    Require(line.find_first_of("\r\n") == std::string::npos, "lines hold no line break");
    if (!named && line.find('=') != std::string::npos) named = &line;
  }
  if (named) {
    // The first line with a name answers for it, in any letter case.
    size_t equals = named->find('=');
    std::string name = named->substr(0, equals);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });
    // For "Ab=1=2" the lookup is "AB" and must give "1=2", as the split is at the first '='.
    Require(headers.Value(name) == named->substr(equals + 1), "Value gives the first named line");
  }
  return 0;
}
