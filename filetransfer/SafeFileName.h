// The name a peer offers a file under, made fit to be created in the host's downloads folder.
#pragma once

#include <string>
#include <string_view>

// The text after the last "/" or "\", without a drive letter, with the characters that a Windows
// file name may not hold (controls, < > : " | ? *) replaced by "_", without trailing dots and
// spaces, and with "_" before a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with
// or without an extension, any letter case). "file" when nothing is left. In and out in the
// system code page; the work is done in UTF-16 so that no second byte of a double-byte character
// is taken for a separator.
std::string SafeFileName(std::string_view offered);
