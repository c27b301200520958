#include "platform/Shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

extern char** environ;

namespace platform {
namespace {

// The program's file as PATH finds it (as execvp would), resolved before forking.
std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Starts the program with its one argument directly, no shell in between. The program runs as a
// grandchild so that nobody has to wait for it: the child exits at once and is reaped here.
void Spawn(const std::string& program, const std::string& argument) {
  std::string file = FindProgram(program);
  if (file.empty()) return;
  char* argv[] = {file.data(), const_cast<char*>(argument.c_str()), nullptr};
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    if (fork() == 0) {
      execve(argv[0], argv, environ);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

void OpenDocument(const std::string& target) {
  // KIVSYS_OPENER names another opener, for desktops without xdg-open and for tests.
  const char* opener = std::getenv("KIVSYS_OPENER");
  Spawn(opener && *opener ? opener : "xdg-open", target);
}

void RunProgram(const std::string& program, const std::string& argument) { Spawn(program, argument); }

}  // namespace platform
