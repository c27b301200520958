// Sign-in names as the host gives them, in the system code page.
#pragma once

#include <string>
#include <string_view>

// The name in lower case. Letters are lowered as characters, not bytes, so that the second byte
// of a double-byte character is never touched.
std::string LowerCaseSignInName(std::string_view name);
