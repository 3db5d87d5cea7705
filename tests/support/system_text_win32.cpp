/*
 * Asks Windows for its file-not-found text and strips the ending.
 */
#include "system_text.h"

#include <windows.h>

std::string MissingFileReason() {
  char buffer[512];
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       ERROR_FILE_NOT_FOUND, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  // Without the cast, letters from 0x80 up would count as below 32 where char is signed.
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' ||
                           static_cast<unsigned char>(text.back()) < 32)) {
    text.pop_back();
  }
  return text;
}
