#pragma once

#include <string>

// The system's own text for a file that is not there, as a file message ends with it
// (before the full stop): strerror's on POSIX, FormatMessage's on Windows, in the
// system's language and code page.
std::string MissingFileReason();
