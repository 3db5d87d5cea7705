/*
 * Asks strerror for ENOENT's text, in the current locale's language.
 */
#include "system_text.h"

#include <cerrno>
#include <cstring>

std::string MissingFileReason() { return std::strerror(ENOENT); }
