/*
 * Steps from one percent sign to the next until a placeholder follows, replaces those two
 * characters and stops.
 */
#include "support/FormatText.h"

std::string FormatText(std::string format, const std::string& value) {
  for (size_t at = format.find('%'); at != std::string::npos && at + 1 < format.size(); at = format.find('%', at + 1)) {
    if (format[at + 1] == 's' || format[at + 1] == 'd') return format.replace(at, 2, value);
  }
  return format;
}
