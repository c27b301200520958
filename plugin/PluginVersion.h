// The plug-in's own version, description, author and copyright, in one place for its information
// strings and for the DLL's version resource (resources/msnp8.rc), so that the system's file
// properties show what GetPluginInfo answers. Plain macros: the resource compiler reads this too.
#pragma once

#define MSNP8_VERSION_MAJOR 0
#define MSNP8_VERSION_MINOR 1

#define MSNP8_TEXT_OF_(value) #value
#define MSNP8_TEXT_OF(value) MSNP8_TEXT_OF_(value)
#define MSNP8_VERSION_TEXT MSNP8_TEXT_OF(MSNP8_VERSION_MAJOR) "." MSNP8_TEXT_OF(MSNP8_VERSION_MINOR)

#define MSNP8_DESCRIPTION "MSN Messenger Protocol Version 8 Plugin for Ondrel *"
#define MSNP8_AUTHOR "The MSNP8 plug-in developers"
#define MSNP8_COPYRIGHT "Copyright (C) 2026 The MSNP8 plug-in developers"
