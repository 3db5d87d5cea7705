// Edit, Save tweets and Reset through the headless window layer.
#include <filesystem>

#include "form_fixture.h"
#include "system_text.h"
#include "text/code_page.h"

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

// Edit then Save tweets without typing writes every line back as it was, whatever its
// bytes; only the line ends become CR LF.
TEST_F(TweetEditor, EditThenSaveWritesEveryLineBackByteForByte) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string line;
  } lines[] = {
      {"UTF-8", "Привет, мир €"},
      {"Windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0 \x88"},
      {"UTF-8 with a stray byte", "Привет\xff"},
      {"UTF-8 cut short", "Привет \xe2\x82"},
      {"Windows-1251 with 98", "\xcd\xe5\xf2 \x98"},
      {"98 alone", "\x98"},
      {"bytes no code page maps", "\x80\xc0\xf5\xff\xfe"},
      {"ASCII", "plain ascii tweet"},
      {"empty", ""},
  };
  std::string mixed;
  for (const auto& l : lines) {
    WriteFile("twitter.txt", "x\r\n" + l.line + "\r\ny\r\n");
    Click(form->Button4);
    Click(form->Button5);
    EXPECT_EQ(ReadFile("twitter.txt"), "x\r\n" + l.line + "\r\ny\r\n") << l.what;
    mixed += l.line + "\r\n";
  }
  const struct {
    const char* what;
    std::string file;
    std::string saved;
  } lists[] = {
      {"all of them in one list", mixed, mixed},
      // A lone CR ends a line of its own; Save writes CR LF after every line.
      {"a line of only CR", "a\r\n\r\r\nb\r\n", "a\r\n\r\n\r\nb\r\n"},
      {"LF ends", "\xcf\xf0\n\xff\n", "\xcf\xf0\r\n\xff\r\n"},
  };
  for (const auto& l : lists) {
    WriteFile("twitter.txt", l.file);
    Click(form->Button4);
    Click(form->Button5);
    EXPECT_EQ(ReadFile("twitter.txt"), l.saved) << l.what;
    EXPECT_FALSE(form->Button6.Visible());
  }
}

// A list read as Windows-1251 is still Windows-1251 once edited, as a text editor keeps a
// file's encoding. A typed character that Windows-1251 has none for makes its own line UTF-8,
// which reads back the same; the lines of the other form stay as they were.
TEST_F(TweetEditor, AnEditedListKeepsItsEncoding) {
  const std::string privet1251 = "\xcf\xf0\xe8\xe2\xe5\xf2";
  const struct {
    const char* what;
    std::string file;
    std::string typed;  // added at the end, in Unicode
    std::string saved;
  } cases[] = {
      {"Windows-1251", privet1251 + "\r\n", "Новый твит",
       privet1251 + "\r\n\xcd\xee\xe2\xfb\xe9 \xf2\xe2\xe8\xf2\r\n"},
      {"a character Windows-1251 lacks", privet1251 + "\r\n", "Да ✓", privet1251 + "\r\nДа ✓\r\n"},
      {"UTF-8 and 98 lines in a Windows-1251 list",
       privet1251 + "\r\nЁж\r\nok \x98\r\n" + privet1251 + "\r\n", "ёж",
       privet1251 + "\r\nЁж\r\nok \x98\r\n" + privet1251 + "\r\n\xb8\xe6\r\n"},
      {"UTF-8", "Привет\r\n\xcf\xf0\x98\r\nПривет\xff\r\n", "Новый",
       "Привет\r\n\xcf\xf0\x98\r\nПривет\xff\r\nНовый\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile("twitter.txt", c.file);
    Click(form->Button4);
    // What the text pane gives back once typed in: its text in the code page.
    peers.memo->Type(code_page::FromUnicode(code_page::ToUnicode(form->Memo1.Text()) + c.typed));
    Click(form->Button5);
    EXPECT_EQ(ReadFile("twitter.txt"), c.saved) << c.what;
  }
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
