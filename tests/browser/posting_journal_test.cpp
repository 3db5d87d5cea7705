// The journal through the headless window layer: the posting step hands each sent tweet to
// the pane, and its line is written when the service's answer comes.
#include <filesystem>
#include <regex>
#include <sstream>

#include "app/service_address.h"
#include "form_fixture.h"
#include "text/code_page.h"

namespace {

using Kind = SubmissionAnswer::Kind;
using code_page::FromUtf8;

class PostingJournal : public FormFixture {
 protected:
  void Start(const std::string& tweets, const std::string& index = "0\r\n") {
    WriteFile("twitter.txt", tweets);
    StartUp(index, "10\r\n");
    Click(form->Button1);
  }
  // One posting step: the compose page completes, the posting step sends.
  void Post() {
    ++peers.browser->lastClick;  // the send's click
    Complete(ComposeAddress(), MemoryPage::FromHtml(kComposeHtml));
    Advance(10000);
  }
  // The journal's lines without their times, which must each be a local time with offset.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    if (!std::filesystem::exists("journal.txt")) return lines;
    std::istringstream text(ReadFile("journal.txt"));
    const std::regex time(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\t)");
    for (std::string line; std::getline(text, line);) {
      EXPECT_TRUE(line.ends_with('\r')) << line;
      EXPECT_TRUE(std::regex_search(line, time)) << line;
      line.pop_back();
      lines.push_back(std::regex_replace(line, time, ""));
    }
    return lines;
  }
};

TEST_F(PostingJournal, EachSentTweetHasItsAnswerWritten) {
  Start("a\r\nb\r\nc\r\nd\r\ne\r\n");
  Post();
  peers.browser->Answer(Kind::kAnswered, 200, "https://" + ServiceHost() + "/");
  Post();
  peers.browser->Answer(Kind::kAnswered, 429, ComposeAddress());
  Post();
  peers.browser->Answer(Kind::kNoAnswer);
  Post();
  peers.browser->Answer(Kind::kNotSent);
  Post();
  peers.browser->Answer(Kind::kNotFollowed, 307, "https://evil.test/t");
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "0\t200 https://" + ServiceHost() + "/\ta",
                         "1\t429 " + ComposeAddress() + "\tb",
                         "2\tno answer\tc",
                         "3\tnot sent\td",
                         "4\t307 https://evil.test/t (not followed)\te",
                     }));
  // A second answer to the same click, or one to a click that sent nothing, writes nothing.
  peers.browser->Answer(Kind::kNoAnswer);
  ++peers.browser->lastClick;
  peers.browser->Answer(Kind::kNotSent);
  EXPECT_EQ(Lines().size(), 5u);
  EXPECT_EQ(ReadFile("twn.txt"), "5\r\n");
  EXPECT_TRUE(ErrorMessages().empty());
}

TEST_F(PostingJournal, AnAnswerThatComesInsideThePostingStepIsWrittenThere) {
  // At the message processing right after the send: the tweet has been handed over.
  appPeer.onPump = [this](int call) {
    if (call == 2 + 3)
      peers.browser->Answer(Kind::kAnswered, 200, "https://" + ServiceHost() + "/");
  };
  Start("a\r\n");
  Post();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"0\t200 https://" + ServiceHost() + "/\ta"}));
}

TEST_F(PostingJournal, TheTweetIsWrittenAsSentInTheCodePage) {
  const std::string previous = code_page::Current();
  for (const char* page : {"UTF-8", "CP1251"}) {
    SCOPED_TRACE(page);
    code_page::Select(page);
    const std::string tweet141 = FromUtf8("я") + std::string(138, 'y') + FromUtf8("жщ");
    const std::string sent = FromUtf8("я") + std::string(138, 'y');
    Start(tweet141 + "\r\n" + FromUtf8("при\tвет") + "\r\n");
    Post();
    peers.browser->Answer(Kind::kAnswered, 200, "https://" + ServiceHost() + "/ж");
    Post();
    peers.browser->Answer(Kind::kNotSent);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "0\t200 https://" + ServiceHost() + "/" + FromUtf8("ж") + "\t" + sent,
                           "1\tnot sent\t" + FromUtf8("при вет"),
                       }));
    std::filesystem::remove("journal.txt");
    form.reset();
  }
  code_page::Select(previous);
}

TEST_F(PostingJournal, TheJournalIsTextOfTheLocaleWhateverTheLinesEncoding) {
  // Under UTF-8, a line made on Windows (Windows-1251) is posted as Cyrillic and journalled
  // so; a UTF-8 line with a stray byte is journalled as the page got it, with U+FFFD.
  code_page::Select("UTF-8");
  Start("\xcf\xf0\xe8\xe2\xe5\xf2\r\n" + FromUtf8("Привет") + "\xff\r\n");
  Post();
  peers.browser->Answer(Kind::kNotSent);
  Post();
  peers.browser->Answer(Kind::kNotSent);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "0\tnot sent\t" + FromUtf8("Привет"),
                         "1\tnot sent\t" + FromUtf8("Привет\uFFFD"),
                     }));
}

TEST_F(PostingJournal, ATweetStillAwaitingItsAnswerWhenTheProgramEndsGetsItsLine) {
  Start("a\r\nb\r\n");
  Post();
  peers.browser->Answer(Kind::kAnswered, 200, "https://" + ServiceHost() + "/");
  Post();
  // The window closes before the service has answered the second tweet.
  form.reset();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "0\t200 https://" + ServiceHost() + "/\ta",
                         "1\tno answer (closed)\tb",
                     }));
  EXPECT_EQ(ReadFile("twn.txt"), "2\r\n");
}

TEST_F(PostingJournal, PastTheEndOfTheListIsSaidOnceUntilATweetIsSentAgain) {
  Start("a\r\nb\r\n", "2\r\n");
  Post();
  Post();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"2\tpast the end\tthe list holds 2 tweets"}));
  EXPECT_EQ(ReadFile("twn.txt"), "4\r\n");
  form->Button6.Click();  // Reset
  Post();
  peers.browser->Answer(Kind::kNoAnswer);
  Post();
  Post();
  Post();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "2\tpast the end\tthe list holds 2 tweets",
                         "0\tno answer\ta",
                         "2\tpast the end\tthe list holds 2 tweets",
                     }));
}

TEST_F(PostingJournal, AJournalThatCannotBeWrittenShowsOneBoxAndPostingGoesOn) {
  std::filesystem::create_directory("journal.txt");
  Start("a\r\nb\r\nc\r\n");
  for (int i = 0; i < 3; ++i) {
    Post();
    peers.browser->Answer(Kind::kAnswered, 200, "https://" + ServiceHost() + "/");
  }
  ASSERT_EQ(ErrorMessages().size(), 1u);
  EXPECT_TRUE(
      ErrorMessages()[0].starts_with("Cannot open file \"" + dir.Abs("journal.txt") + "\". "))
      << ErrorMessages()[0];
  EXPECT_EQ(ReadFile("twn.txt"), "3\r\n");
  EXPECT_TRUE(form->Timer1.Enabled());
}

}  // namespace
