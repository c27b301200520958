// The program starts of Shell.h, in place of the system's: recorded with what the opened file
// held at that moment, and nothing is started.
#include <fstream>
#include <sstream>

#include "platform/Shell.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/StandIns.h"

namespace fuzz {
namespace {

std::vector<TOpened> opened;

std::string FileContents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace

const std::vector<TOpened>& Opened() { return opened; }

void standins::ForgetOpened() { opened.clear(); }

}  // namespace fuzz

namespace platform {

void OpenDocument(const std::string& target) { fuzz::opened.push_back({"", target, fuzz::FileContents(target)}); }

void RunProgram(const std::string& program, const std::string& argument) {
  fuzz::opened.push_back({program, argument, fuzz::FileContents(argument)});
}

}  // namespace platform
