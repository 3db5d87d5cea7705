// The posting cycle through the headless window layer: Start, Stop, Twitter, the timers and
// the document-complete handler with its posting step, re-entry included.
#include <filesystem>

#include "files/code_page.h"
#include "form_fixture.h"
#include "system_text.h"

namespace {

using code_page::FromUtf8;

constexpr const char* kComposeHtml = R"(<form action="/compose/tweet" method="post">
<input type="hidden" id="token" name="authenticity_token" value="t">
<textarea id="text" name="tweet[text]"></textarea>
<input type="submit" id="send" value="Tweet"></form>)";

class PostingCycle : public FormFixture {
 protected:
  void SetUp() override {
    WriteFile("twitter.txt", "a\r\nb\r\nc\r\n");
    StartUp("0\r\n", "10\r\n");
  }
  // A compose page completes at the compose address; returns it for a look at what it got.
  std::shared_ptr<MemoryPage> CompleteCompose(const char* html = kComposeHtml) {
    auto page = MemoryPage::FromHtml(html);
    Complete(ComposeAddress(), page);
    return page;
  }
  static std::string Sent(const MemoryPage& page) {
    MemoryPage& shown = const_cast<MemoryPage&>(page);
    return page.clicked == std::vector<std::string>{"send"} ? shown.ById("text")->value
                                                            : "<not sent>";
  }
  bool Posting() const { return form->Timer1.Enabled() && form->Timer2.Enabled(); }
};

TEST_F(PostingCycle, StartOpensTheBareComposeAddressAndReturnsWithThePostingTimerOff) {
  WriteFile("stop.txt", "");
  form->Button4.Click();  // Edit: text pane and Reset shown
  ASSERT_TRUE(form->Button6.Visible());
  Click(form->Button1);
  EXPECT_FALSE(Exists("stop.txt"));
  EXPECT_TRUE(peers.browser->silent);
  EXPECT_TRUE(form->WebBrowser1.Visible());
  EXPECT_TRUE(form->Memo1.Visible());
  EXPECT_FALSE(form->Button6.Visible());
  EXPECT_EQ(peers.browser->navigations,
            std::vector<std::string>{"https://" + BareComposeAddress()});
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_FALSE(form->Timer2.Enabled());
  EXPECT_EQ(appPeer.pumps, 2);
}

TEST_F(PostingCycle, StartWithAStopMarkerThatCannotBeDeletedShowsNothing) {
  std::filesystem::create_directory("stop.txt");
  Click(form->Button1);
  EXPECT_TRUE(appPeer.errors.empty());
  EXPECT_TRUE(std::filesystem::is_directory("stop.txt"));
}

TEST_F(PostingCycle, StopWritesTheMarkerAndSwitchesBothTimersOff) {
  CompleteCompose();
  Advance(3000);
  ASSERT_EQ(form->Label3.Caption(), "4");
  Click(form->Button2);
  EXPECT_EQ(ReadFile("stop.txt"), "");
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_FALSE(form->Timer2.Enabled());
  EXPECT_EQ(form->Label3.Caption(), "1");
  EXPECT_FALSE(form->Button6.Visible());
  EXPECT_TRUE(peers.browser->navigations.empty());
}

TEST_F(PostingCycle, TwitterOpensTheHomePageAndLeavesTheSecondsCounting) {
  CompleteCompose();
  Click(form->Button3);
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_TRUE(form->Timer2.Enabled());
  EXPECT_TRUE(form->WebBrowser1.Visible());
  EXPECT_FALSE(form->Memo1.Visible());
  EXPECT_EQ(ReadFile("stop.txt"), "");
  EXPECT_EQ(peers.browser->navigations, std::vector<std::string>{"https://" + HomePageAddress()});
  Advance(2000);
  EXPECT_EQ(form->Label3.Caption(), "3");
}

TEST_F(PostingCycle, AStopMarkerThatCannotBeWrittenLeavesTheTimersAsTheyWere) {
  CompleteCompose();
  std::filesystem::create_directory("stop.txt");
  Click(form->Button2);
  ASSERT_EQ(ErrorMessages().size(), 1u);
  EXPECT_TRUE(ErrorMessages()[0].starts_with("Cannot create file \"" + dir.Abs("stop.txt")));
  EXPECT_TRUE(Posting());
}

TEST_F(PostingCycle, EachCompletedComposePagePostsTheNextTweetOncePerInterval) {
  Click(form->Button1);
  auto first = CompleteCompose();
  EXPECT_EQ(Sent(*first), "a");
  EXPECT_EQ(ReadFile("twn.txt"), "1\r\n");
  EXPECT_EQ(form->Edit1.Text(), "1\r\n");
  EXPECT_TRUE(Posting());
  EXPECT_EQ(form->Label3.Caption(), "1");

  peers.browser->navigations.clear();
  Advance(9999);
  EXPECT_TRUE(peers.browser->navigations.empty());
  Advance(1);
  EXPECT_EQ(peers.browser->navigations, std::vector<std::string>{ComposeAddress()});
  EXPECT_EQ(form->Label3.Caption(), "11");
  auto second = CompleteCompose();
  EXPECT_EQ(Sent(*second), "b");
  // Switching the running timer on again did not restart its countdown.
  Advance(10000);
  EXPECT_EQ(peers.browser->navigations.size(), 2u);
  EXPECT_EQ(Sent(*CompleteCompose()), "c");
  EXPECT_EQ(ReadFile("twn.txt"), "3\r\n");
  EXPECT_TRUE(appPeer.errors.empty());
}

TEST_F(PostingCycle, WhatAPostingStepDoesWithTheFilesItFinds) {
  const std::string t140(140, 'x');
  const std::string t141 = std::string(139, 'y') + "zw";
  const std::string cyr141 = FromUtf8("я") + std::string(138, 'y') + FromUtf8("жщ");
  const struct {
    const char* name;
    std::string tweets;
    std::string index;
    const char* html;
    std::string sent;  // "<not sent>" when nothing was clicked
    std::string indexAfter;
  } cases[] = {
      {"first tweet", "a\r\nb\r\n", "0\r\n", kComposeHtml, "a", "1\r\n"},
      {"hand-edited index", "a\r\nb\r\n", "  +1\r\nignored\r\n", kComposeHtml, "b", "2\r\n"},
      {"empty list", "", "0\r\n", kComposeHtml, "<not sent>", "1\r\n"},
      {"index at the end", "a\r\n", "1\r\n", kComposeHtml, "<not sent>", "2\r\n"},
      {"index past the end", "a\r\n", "7\r\n", kComposeHtml, "<not sent>", "8\r\n"},
      {"140 characters", t140 + "\r\n", "0\r\n", kComposeHtml, t140, "1\r\n"},
      {"141 characters", t141 + "\r\n", "0\r\n", kComposeHtml, t141.substr(0, 139), "1\r\n"},
      {"141 Cyrillic characters", cyr141 + "\r\n", "0\r\n", kComposeHtml,
       code_page::Left(cyr141, 139), "1\r\n"},
      {"empty tweet", "\r\nb\r\n", "0\r\n", kComposeHtml, "", "1\r\n"},
      {"empty index file", "a\r\n", "", kComposeHtml, "<not sent>", ""},
      {"negative index", "a\r\n", "-1\r\n", kComposeHtml, "<not sent>", "-1\r\n"},
      {"unreadable index", "a\r\n", "one\r\n", kComposeHtml, "<not sent>", "one\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("twitter.txt", c.tweets);
    WriteFile("twn.txt", c.index);
    form->Timer1.SetEnabled(false);
    form->Timer2.SetEnabled(false);
    form->Edit1.SetText("before");
    auto page = CompleteCompose(c.html);
    const std::string sent = page->clicked.empty() ? "<not sent>" : page->ById("text")->value;
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(ReadFile("twn.txt"), c.indexAfter);
    EXPECT_EQ(form->Edit1.Text(), c.indexAfter == c.index ? "before" : c.indexAfter);
    EXPECT_TRUE(Posting());
    EXPECT_EQ(form->Label3.Caption(), "1");
  }
  EXPECT_TRUE(appPeer.errors.empty());
}

TEST_F(PostingCycle, APageWithoutTheFieldIsSentAllTheSame) {
  auto page =
      CompleteCompose(R"(<form><input id="a" name="q"><input id="b" type="submit"></form>)");
  EXPECT_EQ(page->clicked, std::vector<std::string>{"b"});
  EXPECT_EQ(ReadFile("twn.txt"), "1\r\n");
}

TEST_F(PostingCycle, ASendThatFailsKeepsTheIndex) {
  auto page = CompleteCompose(R"(<form><textarea id="text" name="tweet[text]"></textarea>
<input id="only" type="submit"></form>)");
  EXPECT_EQ(page->ById("text")->value, "a");
  EXPECT_TRUE(page->clicked.empty());
  EXPECT_EQ(ReadFile("twn.txt"), "0\r\n");
  EXPECT_TRUE(Posting());
  EXPECT_TRUE(appPeer.errors.empty());
}

TEST_F(PostingCycle, OtherCompletionsDoNothing) {
  const std::string compose = ComposeAddress();
  std::string upper = compose;
  upper[upper.size() - 1] = 'T';
  for (const std::string& url :
       {compose + "/", compose + "?x=1", compose + "#top", upper, "http://" + BareComposeAddress(),
        "https://" + HomePageAddress()}) {
    auto page = MemoryPage::FromHtml(kComposeHtml);
    Complete(url, page);
    EXPECT_TRUE(page->clicked.empty()) << url;
  }
  peers.browser->location = compose;  // a frame of a compose page
  peers.browser->CompleteFrame(compose);
  EXPECT_EQ(ReadFile("twn.txt"), "0\r\n");
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_TRUE(appPeer.errors.empty());
}

TEST_F(PostingCycle, OnlyTheAddressShownCountsNotTheEventsOwn) {
  peers.browser->location = "https://" + HomePageAddress();
  auto page = MemoryPage::FromHtml(kComposeHtml);
  peers.browser->page = page;
  // The event names the compose address, but the pane shows another document.
  form->WebBrowser1DocumentComplete(&form->WebBrowser1, form->WebBrowser1.DefaultInterface().get(),
                                    ComposeAddress());
  EXPECT_TRUE(page->clicked.empty());
}

TEST_F(PostingCycle, AStopMarkerSuspendsPostingButTheListsAreStillLoaded) {
  WriteFile("stop.txt", "");
  auto page = CompleteCompose();
  EXPECT_TRUE(page->clicked.empty());
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_FALSE(form->Timer2.Enabled());
  EXPECT_EQ(form->Edit1.Text(), "0\r\n");
  std::filesystem::remove("twitter.txt");
  CompleteCompose();
  EXPECT_EQ(ErrorMessages(),
            std::vector<std::string>{"Cannot open file \"" + dir.Abs("twitter.txt") + "\". " +
                                     MissingFileReason() + "."});
}

TEST_F(PostingCycle, AMissingIndexFileIsShownAtEveryComposePage) {
  std::filesystem::remove("twn.txt");
  CompleteCompose();
  CompleteCompose();
  EXPECT_EQ(ErrorMessages().size(), 2u);
  EXPECT_FALSE(form->Timer1.Enabled());
}

TEST_F(PostingCycle, StartWhilePostingWaitsForTheComposePage) {
  CompleteCompose();
  Advance(6000);
  Click(form->Button1);
  EXPECT_FALSE(form->Timer1.Enabled());
  Advance(20000);
  EXPECT_EQ(peers.browser->navigations.size(), 1u);  // only Start's
  CompleteCompose();
  EXPECT_TRUE(form->Timer1.Enabled());
  Advance(9999);
  EXPECT_EQ(peers.browser->navigations.size(), 1u);
  Advance(1);
  EXPECT_EQ(peers.browser->navigations.size(), 2u);
}

TEST_F(PostingCycle, StopWhileThePageLoadsPostsNothing) {
  Click(form->Button1);
  Click(form->Button2);
  auto page = CompleteCompose();
  EXPECT_TRUE(page->clicked.empty());
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_FALSE(form->Timer2.Enabled());
}

TEST_F(PostingCycle, EditSaveAndResetPauseWithoutStopping) {
  CompleteCompose();
  Click(form->Button6);
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_TRUE(form->Timer2.Enabled());
  EXPECT_EQ(Sent(*CompleteCompose()), "a");
  EXPECT_TRUE(Posting());
}

// The message-processing points of a completion: 0 before the marker test, 1 between
// filling and sending, 2 after sending, 3 after saving the index.
class AtEachPoint : public PostingCycle, public testing::WithParamInterface<int> {
 protected:
  // Runs action at the given point of the next completion.
  void At(int point, std::function<void()> action) {
    const int base = appPeer.pumps;
    appPeer.onPump = [=](int call) {
      if (call == base + point) action();
    };
  }
};

TEST_P(AtEachPoint, StopHandledInsideAPostingStep) {
  CompleteCompose();
  At(GetParam(), [this] { Click(form->Button2); });
  auto page = CompleteCompose();
  if (GetParam() == 0) {
    EXPECT_TRUE(page->clicked.empty());  // the marker test comes after the first point
    EXPECT_EQ(ReadFile("twn.txt"), "1\r\n");
  } else {
    EXPECT_EQ(page->ById("text")->value, "b");
    EXPECT_EQ(ReadFile("twn.txt"), "2\r\n");
  }
  // The Stop stands: the posting step does not switch the timers on again.
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_FALSE(form->Timer2.Enabled());
  Advance(60000);
  EXPECT_TRUE(peers.browser->navigations.empty());
}

TEST_P(AtEachPoint, TwitterHandledInsideAPostingStep) {
  At(GetParam(), [this] { Click(form->Button3); });
  CompleteCompose();
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_TRUE(Exists("stop.txt"));
  Advance(60000);
  EXPECT_EQ(peers.browser->navigations, std::vector<std::string>{"https://" + HomePageAddress()});
}

TEST_P(AtEachPoint, ANestedCompletionNeverSendsTheSameTweetTwice) {
  std::vector<std::shared_ptr<MemoryPage>> pages;
  At(GetParam(), [&] { pages.push_back(CompleteCompose()); });
  pages.push_back(CompleteCompose());
  int sends = 0;
  for (const auto& page : pages) sends += static_cast<int>(page->clicked.size());
  // Until the index is saved the nested completion posts nothing; after it, the next tweet.
  const bool saved = GetParam() == 3;
  EXPECT_EQ(sends, saved ? 2 : 1);
  if (saved) {
    EXPECT_EQ(Sent(*pages[0]), "b");
    EXPECT_EQ(Sent(*pages[1]), "a");
  }
  EXPECT_EQ(ReadFile("twn.txt"), saved ? "2\r\n" : "1\r\n");
  EXPECT_EQ(form->Edit1.Text(), saved ? "2\r\n" : "1\r\n");
  EXPECT_TRUE(Posting());
}

TEST_P(AtEachPoint, APostingTimerTickReloadsTheComposePage) {
  CompleteCompose();
  Advance(9000);
  At(GetParam(), [this] { Advance(1000); });
  CompleteCompose();
  EXPECT_EQ(peers.browser->navigations, std::vector<std::string>{ComposeAddress()});
}

INSTANTIATE_TEST_SUITE_P(Points, AtEachPoint, testing::Values(0, 1, 2, 3));

TEST_F(PostingCycle, AResetInsideAPostingStepIsOverwritten) {
  appPeer.onPump = [this](int call) {
    if (call == 1) Click(form->Button6);
  };
  CompleteCompose();
  EXPECT_EQ(ReadFile("twn.txt"), "1\r\n");
  EXPECT_EQ(form->Edit1.Text(), "1\r\n");
}

TEST_F(PostingCycle, AnIndexThatCannotBeSavedStopsTheCycleInsteadOfRepeatingTheTweet) {
  CompleteCompose();
  Advance(10000);
  // The index file turns into something that cannot be written once the tweet is sent.
  appPeer.onPump = [](int call) {
    if (call != 2 + 4) return;
    std::filesystem::rename("twn.txt", "twn.old");
    std::filesystem::create_directory("twn.txt");
  };
  auto page = CompleteCompose();
  EXPECT_EQ(page->ById("text")->value, "b");
  ASSERT_EQ(ErrorMessages().size(), 1u);
  EXPECT_TRUE(ErrorMessages()[0].starts_with("Cannot create file \"" + dir.Abs("twn.txt")));
  EXPECT_FALSE(form->Timer1.Enabled());
  Advance(60000);
  EXPECT_EQ(peers.browser->navigations.size(), 1u);  // no reload sends it again
}

TEST_F(PostingCycle, APostingStepInsideStartIsSwitchedOffByStart) {
  appPeer.onPump = [this](int call) {
    if (call == 1) CompleteCompose();
  };
  Click(form->Button1);
  EXPECT_EQ(ReadFile("twn.txt"), "1\r\n");
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_TRUE(form->Timer2.Enabled());
}

TEST_F(PostingCycle, TheSecondsTickCountsUp) {
  form->Label3.SetCaption("41");
  form->Timer2.SetEnabled(true);
  Advance(1000);
  EXPECT_EQ(form->Label3.Caption(), "42");
  form->Label3.SetCaption("x");
  Advance(1000);
  EXPECT_EQ(ErrorMessages(), std::vector<std::string>{"'x' is not a valid integer value."});
  EXPECT_TRUE(form->Timer2.Enabled());
}

}  // namespace
