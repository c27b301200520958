// Filling the one placeholder of a text of the string table.
#pragma once

#include <string>

// The format with its first "%s" or "%d" replaced by value (already formatted); a format without
// a placeholder comes back as it is. Nothing in value is read as a placeholder.
std::string FormatText(std::string format, const std::string& value);
