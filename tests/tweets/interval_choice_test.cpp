// The interval list: what each choice writes and how it moves the posting timer.
#include <filesystem>

#include "app/interval_table.h"
#include "form_fixture.h"
#include "text/code_page.h"

namespace {

// Starts with an interval of 10 seconds, which the failed write at the end must leave in force.
class IntervalChoice : public FormFixture {
 protected:
  void SetUp() override { StartUp("0\r\n", "10\r\n"); }
};

TEST_F(IntervalChoice, EveryLabelWritesItsSecondsAndSetsItsMilliseconds) {
  for (std::size_t i = 0; i < kIntervalTable.size(); ++i) {
    form->ComboBox1.UserPick(static_cast<int>(i));
    EXPECT_EQ(ReadFile("cek.txt"), std::string(kIntervalTable[i].Seconds) + "\r\n");
    EXPECT_EQ(form->Timer1.Interval(), kIntervalTable[i].Milliseconds);
  }
  EXPECT_EQ(ReadFile("cek.txt"), "300\r\n");
  form->ComboBox1.UserPick(6);
  EXPECT_EQ(ReadFile("cek.txt"), "150\r\n");
  EXPECT_EQ(form->Timer1.Interval(), 150000u);
  EXPECT_TRUE(appPeer.errors.empty());
}

// In a code page without Cyrillic (CP1252, Western) "5 секунд" and "5 минуты" would both be
// "5 ??????".
class IntervalChoiceInEveryCodePage : public IntervalChoice,
                                      public testing::WithParamInterface<const char*> {
 protected:
  // The code page is selected before start-up, so the form already starts in it.
  void SetUp() override {
    code_page::Select(GetParam());
    IntervalChoice::SetUp();
  }
  void TearDown() override { code_page::Select("UTF-8"); }
};

// Under CP1252 row 0 (5 seconds) and row 9 (300 seconds) read alike, so a choice looked up by its
// text could not tell them apart. The pick has to apply by its index.
TEST_P(IntervalChoiceInEveryCodePage, APickAppliesItsOwnRow) {
  for (std::size_t i = 0; i < kIntervalTable.size(); ++i) {
    form->ComboBox1.UserPick(static_cast<int>(i));
    EXPECT_EQ(ReadFile("cek.txt"), std::string(kIntervalTable[i].Seconds) + "\r\n") << i;
    EXPECT_EQ(form->Timer1.Interval(), kIntervalTable[i].Milliseconds) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, IntervalChoiceInEveryCodePage,
                         testing::Values("UTF-8", "CP1251", "CP1252"));

TEST_F(IntervalChoice, CompletionKeepsTheTypedCaseSoTheTextMayMatchNoLabel) {
  // "5", " ", "М" typed one after the other, each replacing the completed rest.
  form->ComboBox1.UserType("5");
  EXPECT_EQ(form->Timer1.Interval(), 5000u);
  form->ComboBox1.UserType("5 ");
  EXPECT_EQ(form->ComboBox1.Text(), "5 секунд");
  // Completion ignores case when it finds row 9 but keeps the typed capital. "5 Минуты" therefore
  // equals no label, and the file and the timer stay at 5 seconds although the row is selected.
  form->ComboBox1.UserType("5 М");
  EXPECT_EQ(form->ComboBox1.Text(), "5 Минуты");
  EXPECT_EQ(form->ComboBox1.ItemIndex(), 9);
  EXPECT_EQ(ReadFile("cek.txt"), "5\r\n");
  EXPECT_EQ(form->Timer1.Interval(), 5000u);
  form->ComboBox1.UserType("5 м");
  EXPECT_EQ(form->ComboBox1.Text(), "5 минуты");
  form->ComboBox1.UserEdit("5 минуты");  // the same label, now as an edit: it applies
  EXPECT_EQ(form->Timer1.Interval(), 300000u);
}

// Matching is exact: a capital letter, a trailing space or a missing unit is enough to leave the
// 10 seconds picked first.
TEST_F(IntervalChoice, TextsThatMatchNoLabelChangeNothing) {
  form->ComboBox1.UserPick(1);
  for (const std::string& text :
       {std::string("5 Секунд"), std::string("5 секунд "), std::string("30"), std::string(""),
        std::string("через сколько секунд постить")}) {
    form->ComboBox1.UserEdit(text);
    EXPECT_EQ(ReadFile("cek.txt"), "10\r\n");
    EXPECT_EQ(form->Timer1.Interval(), 10000u);
  }
}

TEST_F(IntervalChoice, TypingOverTheInitialTextCompletes) {
  // Both "5 секунд" and "5 минуты" begin with 5; the completion takes the seconds, which stand
  // earlier in the list.
  form->ComboBox1.UserType("5");
  EXPECT_EQ(form->ComboBox1.Text(), "5 секунд");
  EXPECT_EQ(ReadFile("cek.txt"), "5\r\n");
  form->ComboBox1.UserType("3");
  EXPECT_EQ(form->ComboBox1.Text(), "3 минуты");
  EXPECT_EQ(form->Timer1.Interval(), 180000u);
}

TEST_F(IntervalChoice, ANewIntervalRestartsARunningCountdownTheSameOneDoesNot) {
  form->Timer1.SetEnabled(true);  // posting: counting down 10 s
  Advance(6000);
  form->ComboBox1.UserPick(1);  // the same 10 s: the countdown runs on
  // 6 + 4 seconds complete the first countdown, so one navigation here shows that the repeated
  // pick did not restart it.
  Advance(4000);
  EXPECT_EQ(peers.browser->navigations.size(), 1u);
  Advance(6000);
  // The second countdown has 4 seconds left at this point. Had it run on, it would fire within the
  // next 4999 ms; restarted, it fires at exactly 5000.
  form->ComboBox1.UserPick(0);  // 5 s, counted from now
  Advance(4999);
  EXPECT_EQ(peers.browser->navigations.size(), 1u);
  Advance(1);
  EXPECT_EQ(peers.browser->navigations.size(), 2u);
}

TEST_F(IntervalChoice, AChoiceWhileStoppedDoesNotStartTheTimer) {
  form->ComboBox1.UserPick(0);
  EXPECT_FALSE(form->Timer1.Enabled());
  // A minute would hold twelve countdowns of 5 seconds if the pick had started the timer.
  Advance(60000);
  EXPECT_TRUE(peers.browser->navigations.empty());
}

TEST_F(IntervalChoice, AnIntervalFileThatCannotBeWrittenKeepsTheInterval) {
  // A folder under the file's name makes the write fail. The timer must then keep its 10 seconds,
  // in step with the choice last saved.
  std::filesystem::remove("cek.txt");
  std::filesystem::create_directory("cek.txt");
  form->ComboBox1.UserPick(0);
  EXPECT_EQ(ErrorMessages().size(), 1u);
  EXPECT_EQ(form->Timer1.Interval(), 10000u);
}

}  // namespace
