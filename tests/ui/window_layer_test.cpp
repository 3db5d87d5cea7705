// The window layer's own rules: timers, the dispatch of events, the failure handler, the
// interval list's completion.
#include <stdexcept>

#include <gtest/gtest.h>

#include "headless.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/timer.h"

namespace {

// Drives timers, event delivery, failure boxes and a combo box through headless peers, so a test
// can read back what a user would have seen. Time moves only when a test calls clock.Advance,
// which makes the due ticks fire at exact, repeatable values. Ticks, nested events and failures
// all meet in the one application object: what arrives while a handler runs waits there, and what
// a handler throws ends up as an entry in appPeer.errors. The derived fixtures add boxes that stay
// open and a filled combo box.
class WindowLayer : public testing::Test {
 protected:
  // The handler keeps a reference to ticks, so the caller's vector must outlive the timer; the
  // tests declare it first for that reason.
  std::unique_ptr<TTimer> MakeTimer(std::vector<std::uint64_t>& ticks) {
    auto peer = std::make_unique<HeadlessTimerPeer>(clock);
    auto timer = std::make_unique<TTimer>(app, std::move(peer));
    timer->SetOnTimer([this, &ticks](void*) { ticks.push_back(clock.Now()); });
    return timer;
  }
  // Declaration order matters: the application peer takes the clock's address and the application
  // takes that peer, so each is built before its user and destroyed after it.
  VirtualClock clock;
  HeadlessApplicationPeer appPeer{&clock};
  TApplication app{appPeer};
};

TEST_F(WindowLayer, TimerTicksEveryIntervalWhileEnabled) {
  std::vector<std::uint64_t> ticks;
  auto timer = MakeTimer(ticks);
  // Nothing enables the timer here, so the test also relies on a new timer being enabled already.
  timer->SetInterval(300);
  clock.Advance(1000);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{300, 600, 900}));
  timer->SetEnabled(false);
  clock.Advance(1000);
  EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(WindowLayer, SettingTheSameValueDoesNotRestartTheCountdown) {
  std::vector<std::uint64_t> ticks;
  auto timer = MakeTimer(ticks);
  timer->SetInterval(1000);
  clock.Advance(700);
  // Both setters repeat the current value. Had either restarted the countdown at 700, the tick
  // would fall at 1700 and the list would still be empty at 1000.
  timer->SetEnabled(true);
  timer->SetInterval(1000);
  clock.Advance(300);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1000}));
}

TEST_F(WindowLayer, ARealChangeRestartsTheCountdown) {
  std::vector<std::uint64_t> ticks;
  auto timer = MakeTimer(ticks);
  timer->SetInterval(1000);
  clock.Advance(700);
  timer->SetInterval(500);  // next tick a whole new interval after the change
  clock.Advance(600);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1200}));
  timer->SetEnabled(false);
  clock.Advance(100);
  // The clock stands at 1400 here, so a whole new interval ends at 1900. The countdown from before
  // the disable would have ended at 1700.
  timer->SetEnabled(true);
  clock.Advance(499);
  EXPECT_EQ(ticks.size(), 1u);
  clock.Advance(1);
  EXPECT_EQ(ticks.back(), 1900u);
}

TEST_F(WindowLayer, IntervalZeroNeverFires) {
  std::vector<std::uint64_t> ticks;
  auto timer = MakeTimer(ticks);
  timer->SetInterval(0);
  timer->SetEnabled(true);
  clock.Advance(100000);
  EXPECT_TRUE(ticks.empty());
}

TEST_F(WindowLayer, TheFullUnsignedIntervalIsHonoured) {
  std::vector<std::uint64_t> ticks;
  auto timer = MakeTimer(ticks);
  // The value is 2^32 - 1000, beyond the signed 32-bit range; read as signed it would be -1000.
  timer->SetInterval(4294966296u);  // -1 s times 1000, taken as unsigned
  clock.Advance(4294966295u);
  EXPECT_TRUE(ticks.empty());
  clock.Advance(1);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{4294966296u}));
}

TEST_F(WindowLayer, AFailingTickLeavesTheTimerRunning) {
  auto timer = std::make_unique<TTimer>(app, std::make_unique<HeadlessTimerPeer>(clock));
  int ticks = 0;
  timer->SetOnTimer([&](void*) {
    ++ticks;
    throw std::runtime_error("tick failed");
  });
  timer->SetInterval(100);
  // The second tick shows that the first exception neither left Advance nor stopped the timer.
  clock.Advance(200);
  EXPECT_EQ(ticks, 2);
  ASSERT_EQ(appPeer.errors.size(), 2u);
  EXPECT_EQ(appPeer.errors[0].message, "tick failed.");
}

TEST_F(WindowLayer, AnEventDuringAHandlerWaitsUntilItReturns) {
  std::vector<std::string> order;
  app.Deliver([&] {
    order.push_back("outer begins");
    app.Deliver([&] { order.push_back("inner"); });
    order.push_back("outer ends");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "outer ends", "inner"}));
}

TEST_F(WindowLayer, ProcessMessagesRunsWaitingEventsAndThoseThatArriveInIt) {
  std::vector<std::string> order;
  appPeer.onPump = [&](int) { app.Deliver([&] { order.push_back("arrived in pump"); }); };
  app.Deliver([&] {
    // This event is queued before the pump delivers its own, hence its earlier place; both finish
    // before ProcessMessages returns.
    app.Deliver([&] { order.push_back("waiting"); });
    order.push_back("before");
    app.ProcessMessages();
    order.push_back("after");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"before", "waiting", "arrived in pump", "after"}));
}

TEST_F(WindowLayer, AHandlerNestedInProcessMessagesKeepsOthersOut) {
  std::vector<std::string> order;
  appPeer.onPump = [&](int call) {
    if (call != 0) return;
    app.Deliver([&] {
      order.push_back("nested begins");
      // The nested handler counts as running, so this event waits for it to end even though the
      // outer handler is suspended. It still runs before the outer one resumes.
      app.Deliver([&] { order.push_back("third"); });
      order.push_back("nested ends");
    });
  };
  app.Deliver([&] {
    app.ProcessMessages();
    order.push_back("outer goes on");
  });
  EXPECT_EQ(order,
            (std::vector<std::string>{"nested begins", "nested ends", "third", "outer goes on"}));
}

TEST_F(WindowLayer, OneTickWaitsPerTimer) {
  auto timer = std::make_unique<TTimer>(app, std::make_unique<HeadlessTimerPeer>(clock));
  int ticks = 0;
  timer->SetOnTimer([&](void*) { ++ticks; });
  timer->SetInterval(100);
  app.Deliver([&] { clock.Advance(1000); });  // ten ticks fall due while a handler runs
  // The ten ticks due from 100 to 1000 leave a single waiting one, which has run by the time
  // Deliver returns.
  EXPECT_EQ(ticks, 1);
}

TEST_F(WindowLayer, ATickWaitingFromBeforeADisableIsDropped) {
  auto timer = std::make_unique<TTimer>(app, std::make_unique<HeadlessTimerPeer>(clock));
  int ticks = 0;
  timer->SetOnTimer([&](void*) { ++ticks; });
  timer->SetInterval(100);
  app.Deliver([&] {
    // Queues the tick due at 100 behind the running handler; the disable that follows must discard
    // it.
    clock.Advance(100);
    timer->SetEnabled(false);
  });
  EXPECT_EQ(ticks, 0);
}

TEST_F(WindowLayer, FailureBoxFollowsTheFullStopRule) {
  struct Case {
    const char* message;
    const char* shown;
  };
  // A full stop is added after a final letter or digit, and not after a bracket, full stop, space
  // or comma. An empty message stays empty.
  const Case cases[] = {
      {"Cannot open file \"/x/twn.txt\". No such file or directory",
       "Cannot open file \"/x/twn.txt\". No such file or directory."},
      {"List index out of bounds (0)", "List index out of bounds (0)"},
      {"'' is not a valid integer value", "'' is not a valid integer value."},
      {"ends in a full stop.", "ends in a full stop."},
      {"ends in a space ", "ends in a space "},
      {"ends in a comma,", "ends in a comma,"},
      {"", ""},
      {"ends in a digit 7", "ends in a digit 7."},
  };
  for (const Case& c : cases) {
    app.Run([&] { throw std::runtime_error(c.message); });
    // Calling back() on an empty vector is undefined, so the test stops here if no box was
    // recorded.
    ASSERT_FALSE(appPeer.errors.empty());
    EXPECT_EQ(appPeer.errors.back().message, c.shown) << c.message;
    EXPECT_EQ(appPeer.errors.back().title, "Project14");
  }
}

class FailureBoxes : public WindowLayer {
 protected:
  // A box now stays open until PressOk, which lets tests see what waits behind it.
  FailureBoxes() { appPeer.holdBoxes = true; }
  // The lambda may run after Fail returns if a handler is active, so the message must be a string
  // that lives on, such as a literal.
  void Fail(const char* message) {
    app.Deliver([message] { throw std::runtime_error(message); });
  }
  // Lists boxes in the order they were shown, closed ones included.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (const ShownError& e : appPeer.errors) out.push_back(e.message);
    return out;
  }
};

TEST_F(FailureBoxes, AnOpenBoxHoldsNothingUpAndBoxesNeverPileUp) {
  std::vector<std::uint64_t> ticks;
  auto timer = MakeTimer(ticks);
  timer->SetInterval(100);
  Fail("first");
  ASSERT_TRUE(appPeer.BoxOpen());
  EXPECT_EQ(appPeer.modalBoxes, 0);
  clock.Advance(1000);
  EXPECT_EQ(ticks.size(), 10u);  // the timer runs on while the box waits for OK
  Fail("first");                 // equal to the one shown
  Fail("second");
  Fail("second");  // equal to one waiting
  Fail("third");
  EXPECT_EQ(Shown(), std::vector<std::string>{"first."});
  EXPECT_TRUE(appPeer.BoxOpen());
  appPeer.PressOk();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"first.", "second."}));
  appPeer.PressOk();
  appPeer.PressOk();
  EXPECT_FALSE(appPeer.BoxOpen());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"first.", "second.", "third."}));
  Fail("first");  // no longer shown or waiting: a box of its own again
  EXPECT_EQ(Shown().size(), 4u);
}

TEST_F(FailureBoxes, AFailureDuringASuspendedHandlerWaitsUntilThatHandlerEnds) {
  std::vector<std::string> order;
  appPeer.onPump = [&](int call) {
    if (call == 0) Fail("nested failed");
  };
  app.Deliver([&] {
    app.ProcessMessages();
    // The box's state is recorded inside the outer handler because it opens as soon as that
    // handler ends.
    order.push_back(appPeer.BoxOpen() ? "box open before the outer ends" : "outer goes on");
  });
  EXPECT_EQ(order, std::vector<std::string>{"outer goes on"});
  EXPECT_TRUE(appPeer.BoxOpen());
  EXPECT_EQ(Shown(), std::vector<std::string>{"nested failed."});
}

TEST_F(FailureBoxes, AStartUpFailureIsShownModallyBeforeItReturns) {
  bool boxClosedFirst = false;
  app.RunStartUp([] { throw std::runtime_error("start-up failed"); });
  // Nobody presses OK and boxes are held open, so a closed box here means it was shown modally.
  boxClosedFirst = appPeer.modalBoxes == 1 && !appPeer.BoxOpen();
  EXPECT_TRUE(boxClosedFirst);
  EXPECT_EQ(Shown(), std::vector<std::string>{"start-up failed."});
}

// The start-up notices (no sandbox, shared folders) arrive after the window is shown,
// perhaps while a failure's box is open or a handler is unfinished: they keep the same rule.
TEST_F(FailureBoxes, NoticesWaitTheirTurnWithTheWarningIcon) {
  Fail("failed");
  app.Notify("no sandbox");
  app.Notify("no sandbox");
  app.Deliver([&] {
    app.ProcessMessages();
    app.Notify("shared folders");
  });
  EXPECT_EQ(Shown(), std::vector<std::string>{"failed."});
  appPeer.PressOk();
  appPeer.PressOk();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"failed.", "no sandbox", "shared folders"}));
  EXPECT_EQ(appPeer.errors[0].icon, TBoxIcon::kStop);
  EXPECT_EQ(appPeer.errors[1].icon, TBoxIcon::kWarning);
  EXPECT_EQ(appPeer.errors[2].icon, TBoxIcon::kWarning);
  EXPECT_EQ(appPeer.errors[1].title, "Project14");
  EXPECT_EQ(appPeer.modalBoxes, 0);
}

TEST(TitleRule, FileNameCutAtTheFirstDotAndLowered) {
  EXPECT_EQ(TitleFromExeName("/usr/bin/twitter-autoposter"), "twitter-autoposter");
  EXPECT_EQ(TitleFromExeName("C:/Programs/Project14.exe"), "Project14");
  EXPECT_EQ(TitleFromExeName("/opt/My.Poster.bin"), "My");
  // The first character keeps its case and the rest are lowered, so "ABC" gives "Abc" while
  // "twitter-autoposter" gains no capital.
  EXPECT_EQ(TitleFromExeName("/opt/ABC"), "Abc");
  // The name starts with the dot, so the cut leaves nothing.
  EXPECT_EQ(TitleFromExeName("/opt/.hidden"), "");
}

class ComboBox : public WindowLayer {
 protected:
  void SetUp() override {
    combo = std::make_unique<TComboBox>(app, std::unique_ptr<IComboBoxPeer>(peer));
    // Set before the items and text are added, so that a change wrongly reported by either would
    // be recorded.
    combo->SetOnChange([this](void*) { changes.push_back(combo->Text()); });
    for (const char* item : {"5 секунд", "10 секунд", "2 минуты", "2.5 минут", "3 минуты"}) {
      combo->AddItem(item);
    }
    combo->SetText("через сколько секунд постить");
  }
  HeadlessComboBoxPeer* peer = new HeadlessComboBoxPeer;  // owned by the combo box
  // Belongs to the derived fixture, so it is destroyed before the application it was built with.
  std::unique_ptr<TComboBox> combo;
  std::vector<std::string> changes;
};

TEST_F(ComboBox, AddingItemsSelectsNothingAndKeepsTheText) {
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "через сколько секунд постить");
  EXPECT_TRUE(changes.empty());
}

TEST_F(ComboBox, ATypedCharacterCompletesToTheFirstItemInListOrder) {
  // Items 2 and 3 both begin with "2"; the earlier one wins.
  combo->UserType("2");
  EXPECT_EQ(combo->Text(), "2 минуты");
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(peer->selStart, 1u);  // the completed part stays selected
  EXPECT_EQ(changes, std::vector<std::string>{"2 минуты"});
  combo->UserType("2.");  // the same item stays selected: no change is reported
  EXPECT_EQ(combo->Text(), "2.5 минут");
  EXPECT_EQ(changes.size(), 2u);
  // Item 3 still matches, so nothing new is reported.
  combo->UserType("2.5");
  EXPECT_EQ(changes.size(), 2u);
}

TEST_F(ComboBox, CompletionIgnoresLetterCaseAndKeepsWhatWasTyped) {
  struct Case {
    const char* typed;
    const char* text;
    int item;
  };
  const Case cases[] = {
      {"5 СЕК", "5 СЕКунд", 0},
      {"5 М", "5 Минуты", -1},  // no such item in this list: taken as typed
      {"2.5 МИ", "2.5 МИнут", 3},
      {"3 мИн", "3 мИнуты", 4},
  };
  for (const Case& c : cases) {
    combo->UserType(c.typed);
    EXPECT_EQ(combo->Text(), c.item < 0 ? c.typed : c.text) << c.typed;
    EXPECT_EQ(combo->ItemIndex(), c.item) << c.typed;
    if (c.item >= 0) {
      // The selection start is compared with a length in bytes: in UTF-8 "5 СЕК" takes 8, two for
      // each Cyrillic letter.
      EXPECT_EQ(peer->selStart, std::string(c.typed).size()) << c.typed;
    }
  }
}

// Where wide characters have 16 bits (Windows), U+2F600 must not pass for U+1F600.
TEST_F(ComboBox, CharactersBeyondSixteenBitsMatchOnlyThemselves) {
  combo->AddItem("\U0001F600 smile");
  // Both characters share the low sixteen bits F600, so a comparison of shortened values would
  // select item 5.
  combo->UserType("\U0002F600");
  EXPECT_EQ(combo->ItemIndex(), -1);
  combo->UserType("\U0001F600");
  EXPECT_EQ(combo->ItemIndex(), 5);
}

TEST_F(ComboBox, ACharacterMatchingNoItemIsTakenAsTyped) {
  // "3 минуты" shares only the first character; the whole typed text must begin an item.
  combo->UserType("30");
  EXPECT_EQ(combo->Text(), "30");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(changes, std::vector<std::string>{"30"});
}

TEST_F(ComboBox, PicksAndOtherEditsReportAChange) {
  combo->UserPick(3);
  EXPECT_EQ(combo->Text(), "2.5 минут");
  // "2.5" begins item 3, yet an edit that is not typing is left uncompleted.
  combo->UserEdit("2.5");
  EXPECT_EQ(changes, (std::vector<std::string>{"2.5 минут", "2.5"}));
}

}  // namespace
