#include <clocale>

#include <gtest/gtest.h>

#include "text/code_page.h"

// Every suite runs in a UTF-8 locale, whatever the caller's; suites that need another code
// page select it themselves.
int main(int argc, char** argv) {
  // Windows' C library has no UTF-8 locale: there the suites take the user's, as the
  // program does.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::setlocale(LC_ALL, "");
  // Selected by name: on Windows the code page is the system's ANSI one, not the locale's.
  code_page::Select("UTF-8");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
