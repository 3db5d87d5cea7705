#include "files/text_list.h"

#include "files/counter_text.h"
#include "files/errors.h"
#include "files_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

const std::string kBom = "\xef\xbb\xbf";  // the UTF-8 byte-order mark

Lines LinesOf(const TStringList& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

// Used in both directions: the split test sets text and expects lines, while the join test builds
// from lines and expects text.
struct SplitCase {
  std::string text;
  Lines lines;
};

TEST(TextListSplit, FollowsTheLineEndRules) {
  const SplitCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\0b\r\n"s, {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"\r", {""}},
      {"a\r\n\nb", {"a", "", "b"}},
      {"a\r\n\0\r\nb"s, {"a"}},
      {"\0a"s, {}},
      {"a b\tc", {"a b\tc"}},
      {"\xcf\xf0\xe8\x98\r\n\xef\xbb\xbf", {"\xcf\xf0\xe8\x98", "\xef\xbb\xbf"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetText("left over");
    list.SetText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(TextListJoin, EndsEveryLineWithCrLf) {
  const SplitCase cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"a\r\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\r\n\r\nx\r\n", {"", "", "x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListOf(c.lines).Text(), c.text) << testing::PrintToString(c.lines);
  }
}

TEST(TextListLine, OutOfBoundsNamesTheIndex) {
  const TStringList list = ListOf({"a", "b"});
  EXPECT_EQ(list.Strings(1), "b");
  // With two lines the valid indexes are 0 and 1, so 2 is the first one past the end. The last
  // value is the smallest 32-bit int, written as a subtraction because 2147483648 does not fit an
  // int.
  for (const int index : {-1, 2, 1000, -2147483647 - 1}) {
    try {
      list.Strings(index);
      ADD_FAILURE() << "no failure for " << index;
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.what(), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
  try {
    TStringList().Strings(0);
    ADD_FAILURE() << "an empty list has no line 0";
  } catch (const EStringListError& e) {
    // Both sides are character pointers here, so EXPECT_STREQ is needed to compare the text;
    // EXPECT_EQ would compare addresses.
    EXPECT_STREQ(e.what(), "List index out of bounds (0)");
  }
}

using TextListFile = WorkingDirTest;

TEST_F(TextListFile, SaveThenLoadGivesTheSameLines) {
  const Lines cases[] = {
      {},
      {""},
      {"0"},
      {"a", "", "b"},
      {"\xcf\xf0\xe8\xe2\xe5\xf2", "\x98\xff", "Привет"},
      {std::string(100000, 'x'), "tail"},
  };
  // An empty list and a list with one empty line must stay distinct: the first saves as no bytes,
  // the second as a single CR LF.
  for (const auto& lines : cases) {
    ListOf(lines).SaveToFile("twitter.txt");
    EXPECT_EQ(ReadFile("twitter.txt"), ListOf(lines).Text());
    TStringList loaded;
    loaded.LoadFromFile("twitter.txt");
    EXPECT_EQ(LinesOf(loaded), lines);
  }
}

TEST_F(TextListFile, EmptyListSavesAnEmptyFile) {
  // The file starts out longer than the result, so a save that did not truncate would leave old
  // bytes behind.
  WriteFile("stop.txt", "old content");
  TStringList().SaveToFile("stop.txt");
  EXPECT_TRUE(std::filesystem::exists("stop.txt"));
  EXPECT_EQ(std::filesystem::file_size("stop.txt"), 0u);
}

TEST_F(TextListFile, LoadTakesTheBytesAsTheyAre) {
  struct LoadCase {
    std::string bytes;
    Lines lines;
    std::string savedAgain;
  };
  const LoadCase cases[] = {
      // Other line ends are read the same and written back as CR LF.
      {"a\nb\rc", {"a", "b", "c"}, "a\r\nb\r\nc\r\n"},
      // A NUL byte hides the rest, and a save drops it.
      {"one\r\ntwo\0three\r\n"s, {"one", "two"}, "one\r\ntwo\r\n"},
      // The byte-order mark is part of line 0, and nothing is converted.
      {kBom + "7\r\n\x98\xcf", {kBom + "7", "\x98\xcf"}, kBom + "7\r\n\x98\xcf\r\n"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    WriteFile("twitter.txt", c.bytes);
    TStringList list;
    list.LoadFromFile("twitter.txt");
    EXPECT_EQ(LinesOf(list), c.lines) << testing::PrintToString(c.bytes);
    // Saves over the file just loaded, which shows what a load and save cycle changes in the
    // bytes.
    list.SaveToFile("twitter.txt");
    EXPECT_EQ(ReadFile("twitter.txt"), c.savedAgain);
  }
}

TEST_F(TextListFile, IndexFileReadsAsACounterText) {
  WriteFile("twn.txt", "7");
  TStringList list;
  list.LoadFromFile("twn.txt");
  EXPECT_EQ(ReadCounterText(list.Strings(0)), 7);

  const struct {
    std::string bytes;
    std::string message;
  } invalid[] = {
      {"\r\n", "'' is not a valid integer value"},
      {"7 \r\n", "'7 ' is not a valid integer value"},
      {kBom + "7\r\n", "'" + kBom + "7' is not a valid integer value"},
  };
  for (const auto& c : invalid) {
    WriteFile("twn.txt", c.bytes);
    list.LoadFromFile("twn.txt");
    try {
      ReadCounterText(list.Strings(0));
      ADD_FAILURE() << "read " << testing::PrintToString(c.bytes);
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }

  WriteFile("twn.txt", "");
  list.LoadFromFile("twn.txt");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THROW(list.Strings(0), EStringListError);
}

}  // namespace
