// The posting cycle through the headless window layer: Start, Stop, Twitter, the timers and
// the document-complete handler with its posting step, re-entry included.
#include <filesystem>
#include <functional>
#include <set>

#include "app/interval_table.h"
#include "app/service_address.h"
#include "form_fixture.h"
#include "system_text.h"
#include "text/code_page.h"

namespace {

using code_page::FromUtf8;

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
  // Each posting step starts the countdown anew: the next tick is a whole interval later.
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
    Advance(10000);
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
  Advance(10000);
  EXPECT_TRUE(peers.browser->navigations.empty());
  EXPECT_EQ(Sent(*CompleteCompose()), "a");
  EXPECT_TRUE(Posting());
}

// The rhythm of the cycle against what brings compose pages. The service here answers every
// request for the compose address 50 ms later with the compose page (or, logged out, with a
// login page); a page may also reload itself, and the service may answer each tweet with the
// compose page again (a 303 to it). The posting interval is 10 s.
class Rhythm : public PostingCycle {
 protected:
  struct Event {
    std::uint64_t at;
    std::string what;  // start, stop, edit, compose (a page the user opens), log in, pick <label>
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::uint64_t until;
    std::vector<std::uint64_t> posts;  // when a posting step sent a tweet
    bool answersWithCompose = false;
    std::uint64_t reloadsEvery = 0;  // 0: the page does not reload itself
    bool loggedOut = false;          // until the event "log in"
    const char* interval = "10\r\n";
  };

  std::vector<std::uint64_t> Run(const Case& c) {
    WriteFile("twitter.txt", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n");
    StartUp("0\r\n", c.interval);
    std::vector<std::uint64_t> posts;
    std::set<std::shared_ptr<MemoryPage>> seen;  // kept, so that no address comes twice
    int generation = 0;  // of the page shown: a page that is replaced no longer reloads
    bool loggedOut = c.loggedOut;
    // The service's countdowns capture this run's locals: those still pending end with it.
    std::vector<VirtualClock::Id> countdowns;
    auto after = [&](std::uint64_t ms, std::function<void()> elapsed) {
      countdowns.push_back(clock.Schedule(static_cast<std::uint32_t>(ms), std::move(elapsed)));
    };
    std::function<void(const std::string&)> show = [&](const std::string& url) {
      const int shown = ++generation;
      Complete(url, MemoryPage::FromHtml(kComposeHtml));
      if (c.reloadsEvery != 0 && url == ComposeAddress()) {
        after(c.reloadsEvery, [&, shown, url] {
          if (generation == shown) show(url);
        });
      }
    };
    auto load = [&](const std::string& url) {
      const std::string at = loggedOut ? "https://" + ServiceHost() + "/login" : url;
      after(50, [&, at] { show(at); });
    };
    peers.browser->onNavigate = [&](const std::string& url) {
      if (url == ComposeAddress()) load(url);
    };
    // A tweet is sent at the message processing after the click.
    appPeer.onPump = [&](int) {
      const std::shared_ptr<MemoryPage> page = peers.browser->page;
      if (page == nullptr || page->clicked.empty() || !seen.insert(page).second) return;
      posts.push_back(clock.Now());
      if (c.answersWithCompose) load(ComposeAddress());
    };
    for (const Event& e : c.events) {
      Advance(e.at - clock.Now());
      if (e.what == "start") Click(form->Button1);
      if (e.what == "stop") Click(form->Button2);
      if (e.what == "edit") Click(form->Button4);
      if (e.what == "compose") show(ComposeAddress());
      if (e.what == "log in") {
        loggedOut = false;
        show(ComposeAddress());
      }
      for (std::size_t row = 0; row < kIntervalTable.size(); ++row) {
        if (e.what == std::string("pick ") + kIntervalTable[row].Label)
          form->ComboBox1.UserPick(static_cast<int>(row));
      }
    }
    Advance(c.until - clock.Now());
    peers.browser->onNavigate = nullptr;
    appPeer.onPump = nullptr;
    for (VirtualClock::Id id : countdowns) clock.Cancel(id);
    return posts;
  }
};

TEST_F(Rhythm, OnePostingStepPerIntervalWhateverThePageDoes) {
  const std::vector<std::uint64_t> steady = {50, 10100, 20150, 30200};
  const Case cases[] = {
      {"the timer's pages", {{0, "start"}}, 35000, steady},
      {"the tweet answered with the compose page", {{0, "start"}}, 35000, steady, true},
      {"a page that reloads itself every 300 ms", {{0, "start"}}, 35000, steady, false, 300},
      {"both", {{0, "start"}}, 35000, steady, true, 300},
      {"pages the user opens",
       {{0, "start"}, {3000, "compose"}, {9000, "compose"}},
       11000,
       {50, 10100}},
      // Start keeps the interval since the last posting step: its page posts nothing when it
      // comes sooner, but switches the posting timer on, and its first tick posts.
      {"start while posting", {{0, "start"}, {3000, "start"}}, 25000, {50, 13100, 23150}},
      {"stop, then start", {{0, "start"}, {2000, "stop"}, {4000, "start"}}, 20000, {50, 14100}},
      {"stop, then start after the interval",
       {{0, "start"}, {2000, "stop"}, {12000, "start"}},
       25000,
       {50, 12050, 22100}},
      // A compose page after a login is the first of the run: it posts and starts the cycle.
      {"a login that ends on the compose page",
       {{0, "start"}, {30000, "log in"}},
       45000,
       {30000, 40050},
       false,
       0,
       true},
      // A new interval counts from the last posting step too.
      {"a shorter interval chosen",
       {{0, "start"}, {2000, "pick 5 секунд"}},
       15000,
       {50, 7050, 12100}},
      {"a longer interval chosen",
       {{0, "start"}, {2000, "pick 20 секунд"}, {11000, "compose"}},
       25000,
       {50, 22050}},
      // Paused: a page sooner than the interval switches the timer on instead of posting.
      {"a page while paused",
       {{0, "start"}, {1000, "edit"}, {5000, "compose"}},
       20000,
       {50, 15050}},
      // The timer never fires: no page may post in its place.
      {"an interval of 0",
       {{0, "start"}, {20000, "compose"}, {30000, "start"}},
       40000,
       {50},
       true,
       300,
       false,
       "0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.reset();
    std::filesystem::remove("stop.txt");
    EXPECT_EQ(Run(c), c.posts);
    EXPECT_TRUE(appPeer.errors.empty());
  }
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
  Advance(10000);
  peers.browser->navigations.clear();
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
  // Until the index is saved the nested completion would post the same tweet; after it, it
  // would post the next one within the same interval. It posts nothing either way.
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(ReadFile("twn.txt"), "1\r\n");
  EXPECT_EQ(form->Edit1.Text(), "1\r\n");
  EXPECT_TRUE(Posting());
}

TEST_P(AtEachPoint, APostingTimerTickReloadsTheComposePage) {
  CompleteCompose();
  Advance(10000);
  peers.browser->navigations.clear();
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

// A file without write permission is read-only, for root too.
void SetReadOnly(const char* name, bool readOnly) {
  using std::filesystem::perms;
  std::filesystem::permissions(name, readOnly ? perms::owner_read | perms::group_read
                                              : perms::owner_read | perms::owner_write);
}

TEST_F(PostingCycle, AnIndexThatCannotBeSavedIsSavedBeforeAnythingIsSentAgain) {
  WriteFile("twitter.txt", "a\r\nb\r\nc\r\nd\r\n");
  std::vector<std::string> sent;
  auto post = [&] {
    Advance(10000);
    auto page = CompleteCompose();
    if (!page->clicked.empty()) sent.push_back(page->ById("text")->value);
  };
  post();
  SetReadOnly("twn.txt", true);
  post();
  EXPECT_EQ(sent, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ReadFile("twn.txt"), "1\r\n");
  EXPECT_EQ(form->Edit1.Text(), "2\r\n");
  const std::string notSaved = "Cannot create file \"" + dir.Abs("twn.txt") + "\"";
  ASSERT_EQ(ErrorMessages().size(), 1u);
  EXPECT_TRUE(ErrorMessages()[0].starts_with(notSaved));
  // The cycle goes on; while the index still cannot be saved, nothing is sent.
  EXPECT_TRUE(Posting());
  post();
  post();
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(ErrorMessages().size(), 3u);
  EXPECT_EQ(ReadFile("twn.txt"), "1\r\n");
  // Once it can be saved, the next posting step saves it first, then sends the next tweet.
  SetReadOnly("twn.txt", false);
  post();
  EXPECT_EQ(sent, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ReadFile("twn.txt"), "3\r\n");
  EXPECT_EQ(ErrorMessages().size(), 3u);

  // A Reset that is saved replaces the index that was waiting.
  SetReadOnly("twn.txt", true);
  post();
  EXPECT_EQ(form->Edit1.Text(), "4\r\n");
  SetReadOnly("twn.txt", false);
  Click(form->Button6);
  post();
  EXPECT_EQ(sent, (std::vector<std::string>{"a", "b", "c", "d", "a"}));
  EXPECT_EQ(ReadFile("twn.txt"), "1\r\n");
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
