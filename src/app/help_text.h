#pragma once

#include <array>
#include <string>

// The help text that the text pane shows at start-up, in its five pieces (UTF-8).
extern const std::array<std::string, 5> kHelpTextPieces;
