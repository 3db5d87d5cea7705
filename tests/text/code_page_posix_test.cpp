#include "text/code_page.h"

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>

namespace {

// On POSIX systems the code page is the one the C library's locale names.
TEST(CodePageSelection, FollowsTheLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  code_page::SelectFromLocale();
  EXPECT_TRUE(code_page::IsUtf8()) << "plain ASCII cannot hold the program's texts";
  EXPECT_EQ(code_page::Current(), "UTF-8");
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  code_page::SelectFromLocale();
  EXPECT_TRUE(code_page::IsUtf8());

  code_page::Select("CP1251");
  EXPECT_THROW(code_page::Select("NO-SUCH-PAGE"), std::invalid_argument);
  EXPECT_EQ(code_page::Current(), "CP1251");
  code_page::Select("UTF-8");
}

}  // namespace
