#pragma once

#include <string>

// The system's own decoder, as an independent judge of well-formed UTF-8.
bool WellFormedUtf8(const std::string& text);
