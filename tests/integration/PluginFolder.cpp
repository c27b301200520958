/*
 * Gives a test its own directory with a copy of the module under its original file name, and finds
 * the built binaries that such copies are made from. The directory is created before the copy, and
 * the destructor removes the whole tree.
 */
#include "PluginFolder.h"

#include <stdexcept>
#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#include <process.h>
#endif
#include <string>

namespace kivhost::testing {

PluginFolder::PluginFolder(const std::string& modulePath) {
#ifdef _WIN32
  // No mkdtemp: a name from the process id and a counter, taken only if it is new.
  static int count = 0;
  // create_directory returns false for a name that exists, and the counter moves on: process 1234
  // tries kivhost-1234-1, then kivhost-1234-2.
  do {
    Root_ = std::filesystem::temp_directory_path() /
            ("kivhost-" + std::to_string(_getpid()) + "-" + std::to_string(++count));
  } while (!std::filesystem::create_directory(Root_));
#else
  // mkdtemp replaces the six X's in place, so it needs a writable string, which then holds the
  // real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "kivhost-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  Root_ = pattern;
#endif
  Module_ = Root_ / std::filesystem::path(modulePath).filename();
  std::filesystem::copy_file(modulePath, Module_);
}

namespace {

#ifdef _WIN32
std::filesystem::path TestProgramFolder() {
  std::string program(MAX_PATH, '\0');
  DWORD length;
  // A result equal to the buffer size means the path was cut, so the buffer doubles (260, 520,
  // ...) until the path fits.
  while ((length = GetModuleFileNameA(nullptr, program.data(), static_cast<DWORD>(program.size()))) == program.size())
    program.resize(program.size() * 2);
  program.resize(length);
  return std::filesystem::path(program).parent_path();
}
#endif

}  // namespace

std::string Msnp8Module() {
#ifdef _WIN32
  return (TestProgramFolder() / "msnp8.dll").string();
#else
  return MSNP8_PLUGIN_PATH;
#endif
}

std::string ArgumentRecorder() {
#ifdef _WIN32
  return (TestProgramFolder() / "argument_recorder.exe").string();
#else
  return ARGUMENT_RECORDER_PATH;
#endif
}

PluginFolder::~PluginFolder() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code error;
  std::filesystem::remove_all(Root_, error);
}

}  // namespace kivhost::testing
