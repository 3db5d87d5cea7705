#include "system_text.h"

#include "files/working_files.h"

#include <windows.h>

std::string MissingFileReason() {
  char buffer[512];
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       ERROR_FILE_NOT_FOUND, 0, buffer, sizeof buffer, nullptr);
  // The trim is the program's own, tested by its table (system_reason_test.cpp).
  return TrimSystemText(std::string(buffer, length));
}
