#include "platform/Shell.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {
namespace {

// The argument as one word for the program's command-line parser: in double quotes, with
// backslashes before a quote doubled and the quote escaped, so no text can split it or end it.
std::string QuoteArgument(const std::string& argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace

void OpenDocument(const std::string& target) {
  ShellExecuteA(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOW);
}

void RunProgram(const std::string& program, const std::string& argument) {
  std::string parameters = QuoteArgument(argument);
  ShellExecuteA(nullptr, nullptr, program.c_str(), parameters.c_str(), nullptr, SW_SHOW);
}

}  // namespace platform
