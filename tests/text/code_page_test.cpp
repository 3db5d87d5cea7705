#include "text/code_page.h"

#include "utf8_judge.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// True when every line (up to a CR or LF) is well-formed UTF-8.
bool LinesAreUtf8(const std::string& text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      if (!WellFormedUtf8(text.substr(start, i - start))) return false;
      start = i + 1;
    }
  }
  return true;
}

// Byte strings that stress a decoder: mostly high bytes and pieces of multi-byte forms.
std::vector<std::string> AwkwardBytes(int randomCount) {
  std::vector<std::string> samples = {
      "",
      "plain ascii",
      "\x80",
      "\xff\xfe",
      "\xc0\x80",              // overlong NUL
      "\xe0\x80\xaf",          // overlong slash
      "\xed\xa0\x80",          // a surrogate
      "\xf4\x90\x80\x80",      // above U+10FFFF
      "\xf4\x8f\xb0\x80",      // U+10FC00 itself, valid UTF-8
      "\xf4\x8f\xb3\xbf",      // U+10FCFF
      "\xf4\x8f\xb4\x80",      // U+10FD00, just past the escapes
      "\xe2\x82",              // cut short
      "\xe2\x82\xac",          // euro sign
      "\xd0\x9f\xd1\x80\xd0",  // Cyrillic, last one cut
      "a\0b"s,
      "\x98\xcf\xf0\xe8",
  };
  std::mt19937 random(20240611);
  const std::string pieces[] = {"a",    "\xd0", "\x9f", "\xe2", "\x82", "\xac", "\xf4", "\x8f",
                                "\xb0", "\xb3", "\xc2", "\x80", "\xff", "\x98", "\xed", "\0"s};
  for (int i = 0; i < randomCount; ++i) {
    std::string s;
    const int length = static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k) {
      if (random() % 3 == 0) {
        s += static_cast<char>(random() % 256);
      } else {
        s += pieces[random() % std::size(pieces)];
      }
    }
    samples.push_back(s);
  }
  return samples;
}

class CodePage : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    try {
      code_page::Select(GetParam());
    } catch (const std::invalid_argument&) {
      GTEST_SKIP() << "the system here has no converter for " << GetParam();
    }
  }
  void TearDown() override { code_page::Select("UTF-8"); }
};

TEST_P(CodePage, AnyBytesSurviveTheTripThroughUnicode) {
  for (const auto& bytes : AwkwardBytes(4000)) {
    const std::string unicode = code_page::ToUnicode(bytes);
    EXPECT_TRUE(WellFormedUtf8(unicode)) << testing::PrintToString(bytes);
    const std::string saved = code_page::FromUnicode(unicode);
    if (!code_page::IsUtf8() || LinesAreUtf8(bytes)) {
      EXPECT_EQ(saved, bytes) << testing::PrintToString(bytes);
    } else {
      // A line of a Windows-1251 list is saved with the same characters.
      EXPECT_EQ(code_page::ToUnicode(saved), unicode) << testing::PrintToString(bytes);
    }
  }
}

TEST_P(CodePage, LeftNeverSplitsACharacter) {
  for (const auto& bytes : AwkwardBytes(400)) {
    // Cuts of Windows-1251 lines under UTF-8 have a table of their own.
    if (code_page::IsUtf8() && !LinesAreUtf8(bytes)) continue;
    const std::size_t length = code_page::Length(bytes);
    const std::string unicode = code_page::ToUnicode(bytes);
    for (std::size_t n = 0; n <= length + 1; ++n) {
      const std::string left = code_page::Left(bytes, n);
      ASSERT_EQ(bytes.compare(0, left.size(), left), 0);
      EXPECT_EQ(code_page::Length(left), std::min(n, length));
      // Whole characters only: the cut decodes to a prefix of the decoded whole.
      const std::string leftUnicode = code_page::ToUnicode(left);
      EXPECT_EQ(unicode.compare(0, leftUnicode.size(), leftUnicode), 0)
          << testing::PrintToString(bytes) << " cut at " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, CodePage, testing::Values("UTF-8", "CP1251", "CP932", "GB18030"));

TEST(CodePageUtf8, EscapesOnlyWhatIsNotText) {
  code_page::Select("UTF-8");
  EXPECT_TRUE(code_page::IsUtf8());
  EXPECT_EQ(code_page::ToUnicode("Привет, €"), "Привет, €");
  // A real escape code point in a file is carried byte by byte.
  EXPECT_EQ(code_page::ToUnicode("\xf4\x8f\xb1\x81"), "\U0010FCF4\U0010FC8F\U0010FCB1\U0010FC81");
  EXPECT_EQ(code_page::FromUnicode("x\U0010FC98y"), "x\x98y");
  EXPECT_EQ(code_page::FromUnicode("Привет"), "Привет");
  EXPECT_EQ(code_page::FromUnicode("bad \xff"), "bad ?");
}

TEST(CodePageUtf8, LengthCountsCharacters) {
  code_page::Select("UTF-8");
  const struct {
    std::string text;
    std::size_t length;
    std::size_t cut;
    std::string left;
  } cases[] = {
      {"", 0, 3, ""},
      {"abc", 3, 2, "ab"},
      {"Привет", 6, 3, "При"},
      {"a\xff"s + "b", 3, 2, "a\xff"},
      {"€€", 2, 1, "€"},
      {"😀x", 2, 1, "😀"},
      {"\xe2\x82"s + "x", 3, 1, "\xe2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_page::Length(c.text), c.length) << c.text;
    EXPECT_EQ(code_page::Left(c.text, c.cut), c.left) << c.text;
  }
}

// Lists made on Windows hold Windows-1251 bytes.
TEST(CodePageUtf8, LinesThatAreNotUtf8AreWindows1251) {
  code_page::Select("UTF-8");
  const std::string privet1251 = "\xcf\xf0\xe8\xe2\xe5\xf2";
  const struct {
    std::string bytes;
    std::string unicode;
    std::string saved;  // what Save writes for it
  } cases[] = {
      {privet1251, "Привет", "Привет"},
      // Each line by itself: a UTF-8 line stays as it is beside a Windows-1251 one.
      {"Привет\r\n" + privet1251 + "\r\n", "Привет\r\nПривет\r\n", "Привет\r\nПривет\r\n"},
      {"\xc0\xe1\xe2\n\xe2\x82\xac\r\xff", "Абв\n€\rя", "Абв\n€\rя"},
      {"\x88 \xb9"
       "5",
       "€ №5", "€ №5"},
      {"a\xff", "aя", "aя"},
      {"\xe2\x82", "в‚", "в‚"},
      // 98 is no character there: its escape. Written in the form that reads back the same
      // (an editor's TextForm keeps a Windows-1251 list in Windows-1251).
      {"\x98", "\U0010FC98", "\x98"},
      {"\xcf\xf0\x98", "Пр\U0010FC98", "Пр\x98"},
      {"ok \x98", "ok \U0010FC98", "ok \x98"},
      // UTF-8 with a stray byte is UTF-8: its characters, and the byte as a byte.
      {"Привет\xff", "Привет\U0010FCFF", "Привет\xff"},
      {"Привет \xe2\x82!", "Привет \U0010FCE2\U0010FC82!", "Привет \xe2\x82!"},
      {"\x98Да", "\U0010FC98Да", "\x98Да"},
      // As many stray bytes as characters: Windows-1251 ("ВСЁ" forms one UTF-8 pair).
      {"\xc2\xd1\xa8", "ВСЁ", "ВСЁ"},
      // Valid UTF-8 is read as UTF-8, escape code points byte by byte.
      {"\xf4\x8f\xb1\x81", "\U0010FCF4\U0010FC8F\U0010FCB1\U0010FC81", "\xf4\x8f\xb1\x81"},
  };
  for (const auto& c : cases) {
    const std::string unicode = code_page::ToUnicode(c.bytes);
    EXPECT_EQ(unicode, c.unicode) << testing::PrintToString(c.bytes);
    EXPECT_EQ(code_page::FromUnicode(unicode), c.saved) << testing::PrintToString(c.bytes);
    EXPECT_EQ(code_page::ToUnicode(c.saved), c.unicode) << testing::PrintToString(c.bytes);
  }
}

// Long texts are checked many bytes at a time: a character or an error at any place of
// such a block, or across two, is still seen.
TEST(CodePageUtf8, CharactersAcrossBlocksAreChecked) {
  code_page::Select("UTF-8");
  for (std::size_t pad = 0; pad < 40; ++pad) {
    const std::string before(pad, 'a');
    const std::string after(40 - pad, 'z');
    const struct {
      std::string bytes;
      bool utf8;
    } cases[] = {
        {before + "Привет, мир" + after, true},
        {before + "€ и ✓" + after, true},
        {before + "\xd0" + after, false},             // a lead without its continuation
        {before + "\x9f" + after, false},             // a continuation without its lead
        {before + "\xc0\xaf" + after, false},         // overlong
        {before + "\xd0\x9f\xd0" + after, false},     // cut short
        {before + "\xf4\x8f\xb2\x98" + after, true},  // the escapes' corner, byte by byte
    };
    for (const auto& c : cases) {
      const std::string unicode = code_page::ToUnicode(c.bytes);
      EXPECT_TRUE(WellFormedUtf8(unicode)) << pad << " " << testing::PrintToString(c.bytes);
      EXPECT_EQ(LinesAreUtf8(c.bytes), c.utf8) << pad << " " << testing::PrintToString(c.bytes);
      // UTF-8 reads as itself (but for the escapes' corner); anything else as Windows-1251.
      const bool corner = c.bytes.find('\xf4') != std::string::npos;
      EXPECT_EQ(unicode == c.bytes, c.utf8 && !corner)
          << pad << " " << testing::PrintToString(c.bytes);
      EXPECT_EQ(code_page::FromUnicode(unicode) == c.bytes, c.utf8) << pad;
    }
  }
}

// A long text is copied while it is checked: a line of a Windows-1251 list at its very
// end still makes that line, and only that one, Windows-1251.
TEST(CodePageUtf8, LongTextsAreCheckedToTheEnd) {
  code_page::Select("UTF-8");
  std::string valid;
  for (int i = 0; i < 5000; ++i) valid += "Строка " + std::to_string(i) + " of a long list\r\n";
  EXPECT_EQ(code_page::ToUnicode(valid), valid);
  EXPECT_EQ(code_page::ToUnicode(valid + "\xcf\xf0\xe8"), valid + "При");
  EXPECT_EQ(code_page::ToPageUnicode(valid + "\x98"), valid + "\uFFFD");
}

// The Windows-1251 lines against the system's own table for that code page.
TEST(CodePageUtf8, Windows1251LinesMatchTheSystemsTable) {
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string byte(1, static_cast<char>(b));
    try {
      code_page::Select("CP1251");
    } catch (const std::invalid_argument&) {
      GTEST_SKIP() << "the system cannot convert CP1251";
    }
    const std::string expected = code_page::ToUnicode(byte);
    code_page::Select("UTF-8");
    EXPECT_EQ(code_page::ToUnicode(byte), expected) << "byte " << std::hex << b;
  }
}

TEST(CodePageUtf8, Windows1251LinesCountBytes) {
  code_page::Select("UTF-8");
  const struct {
    std::string text;
    std::size_t length;
    std::size_t cut;
    std::string left;
  } cases[] = {
      {"\xcf\xf0\xe8\xe2\xe5\xf2", 6, 3, "\xcf\xf0\xe8"},
      {"\xcf\x98\xe8", 3, 2, "\xcf\x98"},
      {"ab\r\n\xcf\xf0", 6, 5, "ab\r\n\xcf"},
      {"\xcf\xf0\n\xd0\x9f\xd1\x80", 5, 4, "\xcf\xf0\n\xd0\x9f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_page::Length(c.text), c.length) << testing::PrintToString(c.text);
    EXPECT_EQ(code_page::Left(c.text, c.cut), c.left) << testing::PrintToString(c.text);
  }
}

// The page gets no escape: what the editor carries reversibly arrives as U+FFFD.
TEST(CodePage, ThePageGetsReplacementCharacters) {
  const struct {
    const char* codePage;
    std::string bytes;
    std::string page;
  } cases[] = {
      {"UTF-8", "\xcf\x98\xf0", "П\uFFFDр"},
      {"UTF-8", "\x98", "\uFFFD"},
      {"UTF-8", "Привет \xf0\x9f\x98\x80", "Привет \xf0\x9f\x98\x80"},
      // A character of the escapes' corner in a UTF-8 line is text like any other.
      {"UTF-8", "\xf4\x8f\xb2\x98", "\xf4\x8f\xb2\x98"},
      {"CP1251", "\xcf\x98", "П\uFFFD"},
      {"GB18030", "a\xff", "a\uFFFD"},
  };
  for (const auto& c : cases) {
    try {
      code_page::Select(c.codePage);
    } catch (const std::invalid_argument&) {
      continue;
    }
    EXPECT_EQ(code_page::ToPageUnicode(c.bytes), c.page)
        << c.codePage << " " << testing::PrintToString(c.bytes);
  }
  code_page::Select("UTF-8");
}

// A code page of one- and two-byte characters (Shift JIS): a character is its bytes.
TEST(CodePageCp932, ConvertsTwoByteCharacters) {
  try {
    code_page::Select("CP932");
  } catch (const std::invalid_argument&) {
    GTEST_SKIP() << "the system here has no converter for CP932";
  }
  const std::string nihon = "\x93\xfa\x96\x7b";
  EXPECT_EQ(code_page::ToUnicode(nihon + "a"), "日本a");
  EXPECT_EQ(code_page::FromUnicode("日本a"), nihon + "a");
  EXPECT_EQ(code_page::Length(nihon + "a"), 3u);
  EXPECT_EQ(code_page::Left(nihon, 1), "\x93\xfa");
  // A lead byte at the end starts no whole character: it is carried, and comes back.
  EXPECT_EQ(code_page::FromUnicode(code_page::ToUnicode("a\x93")), "a\x93");
  EXPECT_EQ(code_page::Length("a\x93"), 2u);
  code_page::Select("UTF-8");
}

TEST(CodePageCp1251, ConvertsCyrillic) {
  code_page::Select("CP1251");
  EXPECT_FALSE(code_page::IsUtf8());
  EXPECT_EQ(code_page::Current(), "CP1251");
  const std::string privet = "\xcf\xf0\xe8\xe2\xe5\xf2";
  EXPECT_EQ(code_page::ToUnicode(privet + " \x88"), "Привет €");
  EXPECT_EQ(code_page::FromUnicode("Привет €"), privet + " \x88");
  EXPECT_EQ(code_page::FromUtf8("Твиты"), "\xd2\xe2\xe8\xf2\xfb");
  // 98 is no character of this page: it is carried, and comes back.
  EXPECT_EQ(code_page::ToUnicode("\x98"), "\U0010FC98");
  EXPECT_EQ(code_page::FromUnicode("\U0010FC98"), "\x98");
  // What the page cannot hold becomes "?".
  EXPECT_EQ(code_page::FromUnicode("日本 ok"), "?? ok");
  EXPECT_EQ(code_page::FromUnicode("\xff"), "?");
  // A character is a byte here.
  EXPECT_EQ(code_page::Length(privet), 6u);
  EXPECT_EQ(code_page::Left(privet, 3), "\xcf\xf0\xe8");
  code_page::Select("UTF-8");
}

}  // namespace
