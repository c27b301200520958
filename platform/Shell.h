// Starting other programs on the user's behalf. Nothing here goes through a command interpreter:
// the target and the argument are handed over as single, whole arguments.
#pragma once

#include <string>

namespace platform {

// Opens a document or URL with the desktop's handler for it (ShellExecute with no verb).
void OpenDocument(const std::string& target);
// Starts program with one argument (the Windows form quotes it for the program's parser).
void RunProgram(const std::string& program, const std::string& argument);

}  // namespace platform
