#include <clocale>

#include <gtest/gtest.h>

#include "files/code_page.h"

// Every suite runs in a UTF-8 locale, whatever the caller's; suites that need another code
// page select it themselves.
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  code_page::SelectFromLocale();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
