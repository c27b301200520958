// Fitting a chat payload into the switchboard's limit on one MSG: a payload that is too long is
// sent as several, each with the same header lines, rather than cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The payload (UTF-8: header lines, an empty line, the body) as pieces of at most limit bytes,
// in order: the payload itself when it fits; otherwise the body is cut at whole characters, at a
// line break or a space near the end of each piece's room when there is one, and every piece
// carries the whole header. Their bodies joined give the body back. A header that leaves no room
// for a character gives one piece, the payload cut at a character boundary.
std::vector<std::string> SplitPayload(std::string_view payload, std::size_t limit);
