// The main window: its design values and the start-up sequence with its failures.
#include "app/help_text.h"
#include "app/interval_table.h"
#include "form_fixture.h"
#include "system_text.h"
#include "text/code_page.h"

namespace {

using code_page::FromUtf8;

// Converts the UTF-8 pieces to the selected code page and joins them with nothing between, which
// is the form Memo1.Text() returns. UnicodeText() has to be compared with the unconverted pieces
// instead.
std::string HelpText() {
  std::string text;
  for (const std::string& piece : kHelpTextPieces) text += FromUtf8(piece);
  return text;
}

// Holds the two end states the tests compare against. What varies between callers stays out of
// them: Edit1 and Timer1's interval after a set-up, and the timers' enabled flags in the design
// state, since a fresh form has both running and a failed start-up has both stopped.
class WindowStartUp : public FormFixture {
 protected:
  // The design state: what a start-up that failed on its first load leaves.
  void ExpectDesignState() {
    EXPECT_TRUE(form->WebBrowser1.Visible());
    EXPECT_TRUE(form->Memo1.Visible());
    EXPECT_EQ(form->Memo1.Text(), "Memo1");
    EXPECT_EQ(form->Memo1.ScrollBars(), TScrollStyle::ssBoth);
    EXPECT_EQ(form->Edit1.Text(), "Edit1");
    EXPECT_EQ(form->Label3.Caption(), "Label3");
    EXPECT_TRUE(form->Button6.Visible());
    EXPECT_TRUE(form->ComboBox1.Items().empty());
    EXPECT_EQ(form->Timer1.Interval(), 10000u);
  }
  // The normal state after start-up, whatever the interval.
  void ExpectSetUp() {
    // The browser pane covers the same rectangle as Memo1 and is stacked above it, so the help
    // text can be seen only while the browser is hidden.
    EXPECT_FALSE(form->WebBrowser1.Visible());
    EXPECT_TRUE(form->Memo1.Visible());
    EXPECT_EQ(form->Memo1.Text(), HelpText());
    EXPECT_EQ(form->Memo1.ScrollBars(), TScrollStyle::ssNone);
    EXPECT_FALSE(form->Button6.Visible());
    EXPECT_EQ(form->Label3.Caption(), "1");
    // A fatal assertion returns from this helper only: the two checks below are skipped, but the
    // calling test goes on.
    ASSERT_EQ(form->ComboBox1.Items().size(), 10u);
    // Nothing is selected, yet the box shows a prompt, so its text doesn't come from the list.
    EXPECT_EQ(form->ComboBox1.ItemIndex(), -1);
    EXPECT_EQ(form->ComboBox1.Text(), "через сколько секунд постить");
  }
};

TEST_F(WindowStartUp, DesignValuesOfTheWindowAndItsControls) {
  // Builds the window without RunStartUp, so the values checked here are those from before any
  // file is read.
  MakeForm();
  EXPECT_EQ(peers.formCaption, "Twitter автопостер");
  EXPECT_EQ(peers.clientWidth, 543);
  EXPECT_EQ(peers.clientHeight, 555);
  // Creation order is stacking order: the browser pane lies above the text pane.
  EXPECT_EQ(peers.creationOrder,
            (std::vector<std::string>{"Memo1", "Button1", "Button2", "Button3", "Button4",
                                      "WebBrowser1", "Button5", "Edit1", "Label1", "Button6",
                                      "Label2", "Label3", "ComboBox1"}));
  struct Row {
    TControl* control;
    TRect rect;
    // -1 stands for the labels, which are outside the tab sequence. The other ten controls count
    // from 0 to 9 in creation order with the labels skipped.
    int tabOrder;
  };
  const Row rows[] = {
      {&form->Label1, {220, 13, 85, 13}, -1},     {&form->Label2, {16, 64, 44, 13}, -1},
      {&form->Label3, {64, 63, 31, 13}, -1},      {&form->Memo1, {0, 82, 544, 471}, 0},
      {&form->Button1, {8, 8, 57, 45}, 1},        {&form->Button2, {79, 8, 50, 45}, 2},
      {&form->Button3, {143, 8, 75, 45}, 3},      {&form->Button4, {311, 8, 97, 45}, 4},
      {&form->WebBrowser1, {0, 82, 544, 471}, 5}, {&form->Button5, {414, 8, 121, 45}, 6},
      {&form->Edit1, {224, 32, 75, 21}, 7},       {&form->Button6, {224, 59, 75, 17}, 8},
      {&form->ComboBox1, {352, 59, 183, 21}, 9},
  };
  for (const Row& row : rows) {
    const TRect& r = row.control->BoundsRect();
    EXPECT_EQ(std::tie(r.Left, r.Top, r.Width, r.Height),
              std::tie(row.rect.Left, row.rect.Top, row.rect.Width, row.rect.Height));
    EXPECT_EQ(row.control->TabOrder(), row.tabOrder);
  }
  EXPECT_EQ(form->Label1.Caption(), "  СчётчикТвитов");
  EXPECT_EQ(form->Label2.Caption(), "секунды");
  EXPECT_EQ(form->Button1.Caption(), "Начать");
  EXPECT_EQ(form->Button2.Caption(), "Стоп");
  EXPECT_EQ(form->Button3.Caption(), "Twitter");
  EXPECT_EQ(form->Button4.Caption(), "Редактировать");
  EXPECT_EQ(form->Button5.Caption(), "Сохранить твиты");
  EXPECT_EQ(form->Button6.Caption(), "Обнулить");
  EXPECT_TRUE(form->Memo1.WordWrap());
  // Both timers are on by design; start-up has to switch them off, as the later tests check.
  EXPECT_TRUE(form->Timer1.Enabled());
  EXPECT_TRUE(form->Timer2.Enabled());
  EXPECT_EQ(form->Timer2.Interval(), 1000u);
  ExpectDesignState();
}

TEST_F(WindowStartUp, ANormalStartUp) {
  // The first text is the index file, shown whole in Edit1. The second is the interval file, of
  // which only the first line counts: 300 seconds give 300000 ms and the 45 is ignored.
  StartUp("7\r\n", "300\r\n45\r\n");
  EXPECT_TRUE(appPeer.errors.empty());
  ExpectSetUp();
  EXPECT_EQ(form->Edit1.Text(), "7\r\n");
  EXPECT_EQ(form->Timer1.Interval(), 300000u);
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_FALSE(form->Timer2.Enabled());
  for (std::size_t i = 0; i < kIntervalTable.size(); ++i) {
    EXPECT_EQ(form->ComboBox1.Items()[i], kIntervalTable[i].Label);
  }
  // Start-up by itself opens no page and doesn't create the tweet list; the list's absence is no
  // error either.
  EXPECT_TRUE(peers.browser->navigations.empty());
  EXPECT_FALSE(Exists("twitter.txt"));
}

// The program's own texts never pass through the code page: in one without Cyrillic they
// would all turn into question marks.
class OwnTextsInEveryCodePage : public WindowStartUp,
                                public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { code_page::Select(GetParam()); }
  // The selected page outlasts the test, so it is put back; otherwise later tests would convert
  // and compare their texts in the wrong page.
  void TearDown() override { code_page::Select("UTF-8"); }
};

TEST_P(OwnTextsInEveryCodePage, ShowAsWritten) {
  StartUp();
  EXPECT_EQ(peers.formCaption, "Twitter автопостер");
  const std::pair<const std::string*, const char*> captions[] = {
      {&form->Label1.Caption(), "  СчётчикТвитов"}, {&form->Label2.Caption(), "секунды"},
      {&form->Button1.Caption(), "Начать"},         {&form->Button2.Caption(), "Стоп"},
      {&form->Button4.Caption(), "Редактировать"},  {&form->Button5.Caption(), "Сохранить твиты"},
      {&form->Button6.Caption(), "Обнулить"},
  };
  for (const auto& [caption, written] : captions) EXPECT_EQ(*caption, written);
  // Joined without FromUtf8, unlike HelpText(): under CP1252 the converted text would have lost
  // its Cyrillic letters and could not show whether the memo kept them.
  std::string help;
  for (const std::string& piece : kHelpTextPieces) help += piece;
  EXPECT_EQ(form->Memo1.UnicodeText(), help);
  EXPECT_TRUE(peers.memo->unicode);
  EXPECT_EQ(peers.memo->text, help);
  EXPECT_EQ(form->ComboBox1.Text(), "через сколько секунд постить");
  for (std::size_t i = 0; i < kIntervalTable.size(); ++i) {
    EXPECT_EQ(peers.combo->items[i], kIntervalTable[i].Label);
  }
}

// CP1251 has the Cyrillic letters as single bytes, UTF-8 as two bytes each, and CP1252 has none of
// them.
INSTANTIATE_TEST_SUITE_P(CodePages, OwnTextsInEveryCodePage,
                         testing::Values("UTF-8", "CP1251", "CP1252"));

TEST_F(WindowStartUp, TheHelpTextBytes) {
  StartUp();
  const std::string text = form->Memo1.Text();
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find(FromUtf8("твитере.Ваши")), std::string::npos);
  EXPECT_TRUE(text.ends_with(FromUtf8("ПРОГРАММЫ  ")));
  EXPECT_TRUE(text.starts_with(FromUtf8(" програма поможет")));
  EXPECT_NE(text.find(FromUtf8("товара ") + STORE_PAGE_URL_FOR_TESTS + "  " + FromUtf8("ОТЗЫВ")),
            std::string::npos);
  // In Windows-1251, the code page of Russian Windows, the pieces have these lengths.
  const std::size_t lengths[] = {125, 168, 120, 84, 58};
  for (std::size_t i = 0; i < 5; ++i) {
    std::string piece = kHelpTextPieces[i];
    // The fourth piece goes on with the store address, so it is cut right after "товара " and its
    // length doesn't depend on that address. The cut is made on UTF-8 bytes, before conversion:
    // the word and its space take 13.
    if (i == 3) piece = piece.substr(0, piece.find("товара ") + std::string("товара ").size());
    EXPECT_EQ(code_page::Length(FromUtf8(piece)), lengths[i]) << i;
  }
}

TEST_F(WindowStartUp, IndexFileTextIsShownUnread) {
  // The text is split into lines and each is written back with CR LF, so "7" gains a line end and
  // "1\n2\n" becomes "1\r\n2\r\n", while an empty file has no lines and stays empty. "word" raises
  // no error because start-up doesn't parse the index.
  const struct {
    const char* file;
    const char* shown;
  } cases[] = {{"", ""}, {"7", "7\r\n"}, {"word\r\n", "word\r\n"}, {"1\n2\n", "1\r\n2\r\n"}};
  for (const auto& c : cases) {
    appPeer.errors.clear();
    form.reset();
    StartUp(c.file);
    EXPECT_TRUE(appPeer.errors.empty()) << c.file;
    EXPECT_EQ(form->Edit1.Text(), c.shown);
  }
}

// Seconds times 1000 must fit an unsigned 32-bit interval. 4294967 gives 4294967000, which fits;
// 4294968 would wrap to 704 ms, so it becomes 4294967295. -1 gives -1000, read as 4294966296.
// -2147484 gives a product below the signed 32-bit minimum, so it gets the longest wait, as does
// -8589934, which would otherwise wrap to 592 ms. "$10" is hexadecimal, 16 seconds, and leading
// spaces are accepted.
TEST_F(WindowStartUp, IntervalArithmetic) {
  const struct {
    const char* seconds;
    std::uint32_t ms;
  } cases[] = {
      {"10", 10000},
      {"300", 300000},
      {"0", 0},
      {"$10", 16000},
      {"  5", 5000},
      {"-1", 4294966296u},
      // The largest that fits, and past it the longest wait, never a wrapped short one.
      {"4294967", 4294967000u},
      {"4294968", 4294967295u},
      {"2147483647", 4294967295u},
      // Negative: the product taken as unsigned while it fits in 32 bits, else the longest.
      {"-2147483", 2147484296u},
      {"-2147484", 4294967295u},
      {"-8589934", 4294967295u},
      {"-2147483648", 4294967295u},
  };
  for (const auto& c : cases) {
    form.reset();
    StartUp("0\r\n", std::string(c.seconds) + "\r\n");
    EXPECT_TRUE(appPeer.errors.empty()) << c.seconds;
    EXPECT_EQ(form->Timer1.Interval(), c.ms) << c.seconds;
    EXPECT_FALSE(form->Timer1.Enabled());
  }
}

TEST_F(WindowStartUp, IntervalZeroNeverPosts) {
  StartUp("0\r\n", "0\r\n");
  // Start-up leaves Timer1 stopped, so it must be enabled here; otherwise the absence of
  // navigations would say nothing about the zero interval.
  form->Timer1.SetEnabled(true);
  Advance(1000000);
  EXPECT_TRUE(peers.browser->navigations.empty());
}

TEST_F(WindowStartUp, FailureTable) {
  const struct {
    const char* name;
    const char* index;     // nullptr: no twn.txt
    const char* interval;  // nullptr: no cek.txt
    std::string message;
    bool designState;
  } cases[] = {
      {"no index file", nullptr, "10\r\n",
       "Cannot open file \"" + dir.Abs("twn.txt") + "\". " + MissingFileReason() + ".", true},
      {"neither file", nullptr, nullptr,
       "Cannot open file \"" + dir.Abs("twn.txt") + "\". " + MissingFileReason() + ".", true},
      {"no interval file", "0\r\n", nullptr,
       "Cannot open file \"" + dir.Abs("cek.txt") + "\". " + MissingFileReason() + ".", true},
      {"empty interval file", "0\r\n", "", "List index out of bounds (0)", false},
      {"interval file of CR LF", "0\r\n", "\r\n", "'' is not a valid integer value.", false},
      {"interval file of a word", "0\r\n", "often\r\n", "'often' is not a valid integer value.",
       false},
      {"number and a space", "0\r\n", "10 \r\n", "'10 ' is not a valid integer value.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the previous row would hide a missing-file case; removing one that doesn't
    // exist is no error.
    std::filesystem::remove("twn.txt");
    std::filesystem::remove("cek.txt");
    if (c.index) WriteFile("twn.txt", c.index);
    if (c.interval) WriteFile("cek.txt", c.interval);
    appPeer.errors.clear();
    form.reset();
    MakeForm();
    RunStartUp();
    // Comparing the whole list demands exactly one error, so start-up must end at its first
    // failure. Being fatal, it also guards the errors[0] access below.
    ASSERT_EQ(ErrorMessages(), std::vector<std::string>{c.message});
    EXPECT_EQ(appPeer.errors[0].title, "Project14");
    // Both timers are stopped before anything can fail.
    EXPECT_FALSE(form->Timer1.Enabled());
    EXPECT_FALSE(form->Timer2.Enabled());
    if (c.designState) {
      ExpectDesignState();
    } else {
      ExpectSetUp();
      EXPECT_EQ(form->Edit1.Text(), "0\r\n");
      EXPECT_EQ(form->Timer1.Interval(), 10000u);
    }
  }
}

TEST_F(WindowStartUp, AStopMarkerOrAMissingTweetListChangesNothing) {
  WriteFile("stop.txt", "");
  StartUp();
  EXPECT_TRUE(appPeer.errors.empty());
  ExpectSetUp();
  // Start-up must leave the marker in place, not consume it.
  EXPECT_TRUE(Exists("stop.txt"));
}

TEST_F(WindowStartUp, RunsInTheCurrentFolder) {
  StartUp("3\r\n", "5\r\n");
  std::filesystem::create_directory("other");
  // The file names are relative, so the second start-up must read this folder's 42 and 20, not the
  // 3 and 5 still lying in the parent folder.
  std::filesystem::current_path("other");
  WriteFile("twn.txt", "42\r\n");
  WriteFile("cek.txt", "20\r\n");
  form.reset();
  MakeForm();
  RunStartUp();
  EXPECT_EQ(form->Edit1.Text(), "42\r\n");
  EXPECT_EQ(form->Timer1.Interval(), 20000u);
}

}  // namespace
