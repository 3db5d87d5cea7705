#include "text/code_page.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>

namespace {

// On Windows the code page is the system's ANSI code page, whatever the C library's locale.
TEST(CodePageSelection, FollowsTheAnsiCodePage) {
  code_page::SelectFromLocale();
  const UINT ansi = ::GetACP();
  if (ansi == CP_UTF8) {
    EXPECT_TRUE(code_page::IsUtf8());
  } else {
    EXPECT_EQ(code_page::Current(), "CP" + std::to_string(ansi));
    // Each byte that the system decodes to a character comes back as that character.
    for (int b = 0x20; b < 0x100; ++b) {
      const char byte = static_cast<char>(b);
      wchar_t wide[2];
      if (::MultiByteToWideChar(ansi, MB_ERR_INVALID_CHARS, &byte, 1, wide, 2) != 1 ||
          (wide[0] >= 0x80 && wide[0] < 0xA0)) {
        continue;
      }
      char utf8[4];
      const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, 1, utf8, 4, nullptr, nullptr);
      EXPECT_EQ(code_page::ToUnicode(std::string(1, byte)), std::string(utf8, length)) << b;
    }
  }

  code_page::Select("CP1251");
  EXPECT_THROW(code_page::Select("NO-SUCH-PAGE"), std::invalid_argument);
  EXPECT_EQ(code_page::Current(), "CP1251");
  code_page::Select("UTF-8");
}

// The program's own texts in the code page the users have, read by the system itself.
TEST(CodePageSelection, ProgramTextsReadBackThroughTheSystem) {
  code_page::Select("CP1251");
  const std::string bytes = code_page::FromUtf8("Твиты сохранены, €");
  wchar_t wide[64];
  const int length = ::MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, bytes.data(),
                                           static_cast<int>(bytes.size()), wide, 64);
  EXPECT_EQ(std::wstring(wide, length), L"Твиты сохранены, €");
  code_page::Select("UTF-8");
}

}  // namespace
