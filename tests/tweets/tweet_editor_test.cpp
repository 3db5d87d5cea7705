// Edit, Save tweets and Reset through the headless window layer.
#include <filesystem>

#include "files/code_page.h"
#include "form_fixture.h"
#include "system_text.h"

namespace {

class TweetEditor : public FormFixture {
 protected:
  void SetUp() override { StartUp("5\r\n", "10\r\n"); }
};

TEST_F(TweetEditor, EditLoadsTheListIntoTheTextPane) {
  using namespace std::string_literals;
  const struct {
    std::string file;
    std::string pane;
  } cases[] = {
      {"a\r\nb", "a\r\nb\r\n"},        {"a\nb\n", "a\r\nb\r\n"},
      {"a\rb\r", "a\r\nb\r\n"},        {"", ""},
      {"a\r\n\0hidden\r\n"s, "a\r\n"}, {"a\n\rb", "a\r\n\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile("twitter.txt", c.file);
    Click(form->Button4);
    EXPECT_EQ(form->Memo1.Text(), c.pane) << c.file;
  }
}

TEST_F(TweetEditor, ANulByteHidesTheRestAndSaveDropsIt) {
  WriteFile("twitter.txt", std::string("a\r\n\0b\r\n", 7));
  Click(form->Button4);
  Click(form->Button5);
  EXPECT_EQ(ReadFile("twitter.txt"), "a\r\n");
}

TEST_F(TweetEditor, EditShowsTheTextPaneWithScrollBarsAndReset) {
  WriteFile("twitter.txt", "a\r\n");
  Click(form->Button3);  // the browser pane is seen, the text pane hidden
  Click(form->Button4);
  EXPECT_FALSE(form->WebBrowser1.Visible());
  EXPECT_TRUE(form->Memo1.Visible());
  EXPECT_EQ(form->Memo1.ScrollBars(), TScrollStyle::ssBoth);
  EXPECT_TRUE(form->Button6.Visible());
  EXPECT_FALSE(form->Timer1.Enabled());
}

TEST_F(TweetEditor, EditWithoutATweetListChangesNoPane) {
  const std::string help = form->Memo1.Text();
  Click(form->Button4);
  EXPECT_EQ(ErrorMessages(),
            std::vector<std::string>{"Cannot open file \"" + dir.Abs("twitter.txt") + "\". " +
                                     MissingFileReason() + "."});
  EXPECT_EQ(form->Memo1.Text(), help);
  EXPECT_EQ(form->Memo1.ScrollBars(), TScrollStyle::ssNone);
  EXPECT_FALSE(form->Button6.Visible());
}

TEST_F(TweetEditor, EditThenSaveWritesTheSameBytesBack) {
  // Lines that are valid in the code page, and a line whose byte 98 has no character,
  // survive the trip through the pane unchanged.
  const std::string list = "one\r\n\xcd\xe5\xf2 \x98\r\n" + code_page::FromUtf8("два") + "\r\n";
  WriteFile("twitter.txt", list);
  Click(form->Button4);
  Click(form->Button5);
  EXPECT_EQ(ReadFile("twitter.txt"), list);
  EXPECT_FALSE(form->Button6.Visible());
}

TEST_F(TweetEditor, EditThenSaveMakesAWindows1251ListUtf8) {
  // Lines from the original platform come back as UTF-8, with the same characters.
  WriteFile("twitter.txt", "one\r\n\xff\xfe broken \xc3\r\n\xe4\xe2\xe0\r\n");
  Click(form->Button4);
  Click(form->Button5);
  EXPECT_EQ(ReadFile("twitter.txt"), "one\r\nяю broken Г\r\nдва\r\n");
}

TEST_F(TweetEditor, SaveSplitsWhatTheUserTyped) {
  const struct {
    const char* typed;
    const char* saved;
  } cases[] = {
      {"a\r\nb", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\r\nb\r\n\r\n", "a\r\nb\r\n\r\n"},
      {" a \r\n\r\nb", " a \r\n\r\nb\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    peers.memo->Type(c.typed);
    Click(form->Button5);
    EXPECT_EQ(ReadFile("twitter.txt"), c.saved) << c.typed;
  }
}

TEST_F(TweetEditor, SaveBeforeAnyEditSavesTheHelpTextAsOneLine) {
  Click(form->Button5);
  EXPECT_EQ(ReadFile("twitter.txt"), form->Memo1.Text() + "\r\n");
}

TEST_F(TweetEditor, SaveThatCannotCreateTheFileKeepsIt) {
  std::filesystem::create_directory("twitter.txt");
  form->Timer1.SetEnabled(true);
  Click(form->Button5);
  ASSERT_EQ(ErrorMessages().size(), 1u);
  EXPECT_TRUE(ErrorMessages()[0].starts_with("Cannot create file \"" + dir.Abs("twitter.txt")));
  EXPECT_FALSE(form->Timer1.Enabled());
}

TEST_F(TweetEditor, ResetWritesZeroAndLeavesThePanes) {
  WriteFile("twitter.txt", "a\r\n");
  Click(form->Button4);
  form->Timer2.SetEnabled(true);
  form->Timer1.SetEnabled(true);
  Click(form->Button6);
  EXPECT_EQ(ReadFile("twn.txt"), "0\r\n");
  EXPECT_EQ(form->Edit1.Text(), "0");
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_TRUE(form->Timer2.Enabled());
  EXPECT_TRUE(form->Button6.Visible());
  EXPECT_TRUE(form->Memo1.Visible());
  EXPECT_FALSE(Exists("stop.txt"));
}

TEST_F(TweetEditor, ResetAfterAFailedStartUpCreatesTheIndexFile) {
  std::filesystem::remove("twn.txt");
  form.reset();
  MakeForm();
  RunStartUp();
  ASSERT_TRUE(form->Button6.Visible());
  Click(form->Button6);
  EXPECT_EQ(ReadFile("twn.txt"), "0\r\n");
}

TEST_F(TweetEditor, ResetThatCannotWriteShowsZeroButKeepsTheFile) {
  std::filesystem::remove("twn.txt");
  std::filesystem::create_directory("twn.txt");
  Click(form->Button6);
  EXPECT_EQ(form->Edit1.Text(), "0");
  EXPECT_EQ(ErrorMessages().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory("twn.txt"));
}

}  // namespace
