// ASCII case and classes: every one of the 256 byte values, against what ASCII defines,
// whatever locale the process is in.
#include "text/ascii.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

TEST(Ascii, EveryByteAsASCIIDefinesItInEveryLocale) {
  TempWorkingDir dir;
#if !defined(_WIN32)
  // A Turkish single-byte locale of the test's own, where std::tolower('I') is the dotless
  // i (0xFD) and std::isalpha takes the letters above 0x7F: made with localedef where the
  // machine has the locales' sources (glibc reads LOCPATH at each setlocale).
  // The output is a path, with a slash: a bare name would go into the system's archive.
  const std::string command =
      "localedef -i tr_TR -f ISO-8859-9 '" + dir.Abs("tr_TR.ISO-8859-9") + "' >/dev/null 2>&1";
  const bool made = std::system(command.c_str()) == 0;
  if (made) setenv("LOCPATH", dir.Path().c_str(), 1);
#endif
  int tried = 0;
  for (const char* locale : {"C", "", "C.UTF-8", "tr_TR.ISO-8859-9"}) {
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    ++tried;
    SCOPED_TRACE(locale);
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      const bool upper = b >= 'A' && b <= 'Z';
      const bool lower = b >= 'a' && b <= 'z';
      const bool digit = b >= '0' && b <= '9';
      EXPECT_EQ(ascii::ToLower(c), upper ? static_cast<char>(b + 32) : c) << b;
      EXPECT_EQ(ascii::ToUpper(c), lower ? static_cast<char>(b - 32) : c) << b;
      EXPECT_EQ(ascii::IsAlpha(c), upper || lower) << b;
      EXPECT_EQ(ascii::IsDigit(c), digit) << b;
      EXPECT_EQ(ascii::IsAlnum(c), upper || lower || digit) << b;
    }
  }
  std::setlocale(LC_ALL, "C");
#if !defined(_WIN32)
  unsetenv("LOCPATH");
  if (tried < 4)
    GTEST_SKIP() << "no Turkish locale could be made here: tried " << tried << " others";
#endif
}

TEST(Ascii, TextsFoldOnlyTheirASCIILetters) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"getElementById", "GETELEMENTBYID", true},
      {"Form", "form", true},
      {"utf-8", "UTF-8", true},
      {"I", "i", true},
      {"\xc4\xb0", "i", false},         // U+0130, the dotted capital I: not ASCII
      {"\xd0\x9f", "\xd0\xbf", false},  // П and п in UTF-8: bytes, left alone
      {"\xcf", "\xef", false},          // П and п in Windows-1251
      {"form", "forms", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii::EqualIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_EQ(ascii::Lower("Twitter-\xd0\x9f.EXE"), "twitter-\xd0\x9f.exe");
  EXPECT_EQ(ascii::Upper("cp1251 \xcf"), "CP1251 \xcf");
}

}  // namespace
