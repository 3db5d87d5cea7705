/*
 * Judges text by a strict MultiByteToWideChar call.
 */
#include "utf8_judge.h"

#include <windows.h>

bool WellFormedUtf8(const std::string& text) {
  // That call fails on zero length.
  if (text.empty()) return true;
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                               static_cast<int>(text.size()), nullptr, 0) > 0;
}
