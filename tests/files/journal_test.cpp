// The journal's lines and its append rule.
#include "files/journal.h"

#include <filesystem>

#include "files_fixture.h"

namespace {

namespace fs = std::filesystem;

// The single-digit hour, minute and second show that each is padded to two digits, and the offset
// of 180 minutes is written +03:00.
const files_system::LocalTime kMoscow{2026, 12, 25, 6, 5, 9, 180};

TEST(JournalLine, HoldsTimeIndexOutcomeAndTheTweetAsSent) {
  const std::string cut139(139, 'x');
  struct Case {
    const char* what;
    files_system::LocalTime when;
    std::int32_t index;
    std::string outcome;
    std::string tweet;
    std::string line;
  };
  const Case cases[] = {
      {"accepted", kMoscow, 0, "200 https://mobile.twitter.com/", "Hello",
       "2026-12-25T06:05:09+03:00\t0\t200 https://mobile.twitter.com/\tHello\r\n"},
      {"refused", kMoscow, 41, "429 https://mobile.twitter.com/compose/tweet", "Hello",
       "2026-12-25T06:05:09+03:00\t41\t429 https://mobile.twitter.com/compose/tweet\tHello\r\n"},
      {"no answer",
       {2027, 1, 2, 23, 59, 59, 0},
       7,
       "no answer",
       "a b",
       "2027-01-02T23:59:59+00:00\t7\tno answer\ta b\r\n"},
      {"not sent, west of Greenwich by a part hour",
       {2026, 3, 9, 0, 0, 0, -(3 * 60 + 30)},
       2,
       "not sent",
       "x",
       "2026-03-09T00:00:00-03:30\t2\tnot sent\tx\r\n"},
      {"a tweet cut at 139 stays as sent", kMoscow, 3, "not sent", cut139,
       "2026-12-25T06:05:09+03:00\t3\tnot sent\t" + cut139 + "\r\n"},
      {"an empty tweet", kMoscow, 4, "no answer", "",
       "2026-12-25T06:05:09+03:00\t4\tno answer\t\r\n"},
      {"a tab, CR or LF inside a field is a space", kMoscow, 5, "redirect https://a.test/\r\nx",
       "a\tb\rc\nd\t", "2026-12-25T06:05:09+03:00\t5\tredirect https://a.test/  x\ta b c d \r\n"},
      // Code-page bytes go as they are, whichever code page holds them.
      {"Cyrillic in Windows-1251", kMoscow, 6, "not sent", "\xcf\xf0\xe8\xe2\xe5\xf2",
       "2026-12-25T06:05:09+03:00\t6\tnot sent\t\xcf\xf0\xe8\xe2\xe5\xf2\r\n"},
      {"Cyrillic in UTF-8", kMoscow, 6, "not sent", "Привет",
       "2026-12-25T06:05:09+03:00\t6\tnot sent\tПривет\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JournalLine(c.when, c.index, c.outcome, c.tweet), c.line) << c.what;
  }
  EXPECT_EQ(PastTheEndLine(kMoscow, 12, 10),
            "2026-12-25T06:05:09+03:00\t12\tpast the end\tthe list holds 10 tweets\r\n");
  EXPECT_EQ(PastTheEndLine(kMoscow, 1, 1),
            "2026-12-25T06:05:09+03:00\t1\tpast the end\tthe list holds 1 tweet\r\n");
}

TEST(JournalTime, IsTheLocalTimeNow) {
  const files_system::LocalTime now = JournalTime();
  EXPECT_GE(now.year, 2024);
  // Offsets are in minutes, so the bound is 840 either way.
  EXPECT_LE(std::abs(now.offsetMinutes), 14 * 60);
}

class Journal : public WorkingDirTest {};

TEST_F(Journal, LinesAreAppendedAndWhatWasThereStays) {
  // The scratch folder starts empty, so the first append also has to create the journal.
  AppendToJournal("one\r\n");
  EXPECT_EQ(ReadFile("journal.txt"), "one\r\n");
  AppendToJournal("two\r\n");
  EXPECT_EQ(ReadFile("journal.txt"), "one\r\ntwo\r\n");
}

TEST_F(Journal, ALineThatACrashCutShortNeverRunsIntoTheNext) {
  // One remnant stops inside the text, the other between CR and LF.
  for (const char* left : {"one\r\ntw", "one\r\ntwo\r"}) {
    WriteFile("journal.txt", left);
    AppendToJournal("three\r\n");
    // What was left is not altered or completed: a whole CR LF goes in front of the new line, so
    // the second remnant reads "two\r\r\nthree\r\n".
    EXPECT_EQ(ReadFile("journal.txt"), std::string(left) + "\r\nthree\r\n") << left;
  }
}

TEST_F(Journal, AJournalThatCannotBeWrittenFailsWithTheSystemsReasonAndStaysAsItWas) {
  fs::create_directory("journal.txt");
  const std::string inFolder = MessageOf<EJournalError>([] { AppendToJournal("x\r\n"); });
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message.
  EXPECT_EQ(inFolder.rfind("Cannot open file \"" + Abs("journal.txt") + "\". ", 0), 0u) << inFolder;
  // The fixed parts take 18 characters before the path and 3 after it, 21 together; a longer
  // message means a reason follows.
  EXPECT_GT(inFolder.size(), Abs("journal.txt").size() + 21);
  EXPECT_TRUE(fs::is_directory("journal.txt"));
  // Frees the name for the second case, a plain file without write permission.
  fs::remove("journal.txt");

  WriteFile("journal.txt", "old\r\n");
  fs::permissions("journal.txt",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string readOnly = MessageOf<EJournalError>([] { AppendToJournal("x\r\n"); });
  EXPECT_EQ(readOnly.rfind("Cannot open file \"" + Abs("journal.txt") + "\". ", 0), 0u) << readOnly;
  EXPECT_EQ(ReadFile("journal.txt"), "old\r\n");
  // Gives the write permission back before teardown, as Windows refuses to delete a read-only
  // file.
  fs::permissions("journal.txt", fs::perms::owner_all);
}

}  // namespace
