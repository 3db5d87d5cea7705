// The compose form on the in-memory page: the contract suite, and what only an in-memory
// page can show (a member that fails, the order of the calls).
#include "browser/compose_form.h"
#include "browser/web_browser.h"
#include "headless.h"
#include "page_contract.h"
#include "text/code_page.h"

namespace {

class MemoryHarness : public PageHarness {
 public:
  MemoryHarness() : browser_(app_, std::unique_ptr<IWebBrowserPeer>(peer_)) {}
  void Load(const std::string& html) override {
    peer_->Complete("https://example.test/", MemoryPage::FromHtml(html));
  }
  TWebBrowser& Browser() override { return browser_; }
  std::string ValueOf(const std::string& id) override { return peer_->page->ById(id)->value; }
  std::vector<std::string> Clicked() override { return peer_->page->clicked; }
  MemoryPage& Page() { return *peer_->page; }

 private:
  HeadlessApplicationPeer appPeer_;
  TApplication app_{appPeer_};
  HeadlessWebBrowserPeer* peer_ = new HeadlessWebBrowserPeer;  // owned by browser_
  TWebBrowser browser_;
};

std::unique_ptr<PageHarness> MakeMemoryHarness() { return std::make_unique<MemoryHarness>(); }

INSTANTIATE_TEST_SUITE_P(Memory, PageContract, testing::Values(&MakeMemoryHarness));

class ComposeFormInMemory : public testing::Test {
 protected:
  MemoryHarness page;
};

TEST_F(ComposeFormInMemory, WithoutAFormTheFormsAreNeverRead) {
  page.Load(R"(<input id="a"><input id="b">)");
  page.Page().failingDocumentMembers = {"forms"};
  EXPECT_FALSE(FillFormField(page.Browser(), "tweet[text]", "x"));
}

TEST_F(ComposeFormInMemory, AFailingControlEndsTheWholeSearchSilently) {
  page.Load(R"(<form><input id="bad" name="a"></form>
<form><textarea id="text" name="tweet[text]"></textarea></form>)");
  page.Page().ById("bad")->failing = {"name"};
  EXPECT_FALSE(FillFormField(page.Browser(), "tweet[text]", "x"));
  EXPECT_EQ(page.ValueOf("text"), "");
}

TEST_F(ComposeFormInMemory, AFieldFilledBeforeAFailureKeepsItsText) {
  page.Load(R"(<form><textarea id="t1" name="tweet[text]"></textarea><input id="bad" name="b">
<textarea id="t2" name="tweet[text]"></textarea></form>)");
  page.Page().ById("bad")->failing = {"name"};
  EXPECT_TRUE(FillFormField(page.Browser(), "tweet[text]", "x"));
  EXPECT_EQ(page.ValueOf("t1"), "x");
  EXPECT_EQ(page.ValueOf("t2"), "");
}

TEST_F(ComposeFormInMemory, AFailingValueWriteIsShieldedToo) {
  page.Load(R"(<form><textarea id="t1" name="tweet[text]"></textarea></form>)");
  page.Page().ById("t1")->failing = {"value"};
  EXPECT_FALSE(FillFormField(page.Browser(), "tweet[text]", "x"));
}

TEST_F(ComposeFormInMemory, FailuresOutsideAControlReachTheCaller) {
  for (const char* member : {"all", "forms"}) {
    page.Load(R"(<form><textarea name="tweet[text]"></textarea></form>)");
    page.Page().failingDocumentMembers = {member};
    EXPECT_THROW(FillFormField(page.Browser(), "tweet[text]", "x"), ole::EOleError) << member;
  }
  page.Load(R"(<form id="f"><textarea name="tweet[text]"></textarea></form>)");
  page.Page().ById("f")->failing = {"length"};
  EXPECT_THROW(FillFormField(page.Browser(), "tweet[text]", "x"), ole::EOleError);
}

TEST_F(ComposeFormInMemory, AFailingClickReachesTheCaller) {
  page.Load(R"(<input id="a"><input id="send">)");
  page.Page().ById("send")->failing = {"click"};
  EXPECT_THROW(SubmitComposeForm(page.Browser()), ole::EOleError);
}

TEST_F(ComposeFormInMemory, TheFormsCountIsReadOnce) {
  // Three forms with four controls: the guard (4 calls), the count (3), then per form the
  // chain to its count (4), and per control the chain to its name (5); the guard, the count,
  // the forms' counts and the names are one exchange each.
  page.Load(R"(<form><input name="a"><input name="b"></form><form></form>
<form><input name="c"><input name="d"></form>)");
  page.Page().reads = 0;
  page.Page().exchanges = 0;
  EXPECT_FALSE(FillFormField(page.Browser(), "tweet[text]", "x"));
  EXPECT_EQ(page.Page().reads, 4 + 3 + 3 * 4 + 4 * 5);
  EXPECT_EQ(page.Page().exchanges, 4);
}

// However many forms and fields the page holds, the search costs the same few exchanges: the
// guard, the count, the forms' counts, the names and the writes.
TEST_F(ComposeFormInMemory, ManyFormsCostNoMoreExchangesThanOne) {
  const std::string real =
      R"(<form><textarea id="t0" name="tweet[text]"></textarea><input></form>)";
  std::string others;
  std::string fields;
  for (int i = 1; i <= 300; ++i) {
    others += "<form><input name=\"q" + std::to_string(i) + "\"></form>";
    fields +=
        "<form><textarea id=\"t" + std::to_string(i) + "\" name=\"tweet[text]\"></textarea></form>";
  }
  const struct {
    const char* what;
    std::string html;
    int filled;
  } pages[] = {
      {"one form", real, 1},
      {"300 forms after the real one", real + others, 1},
      {"300 more fields of the name", real + fields, 301},
  };
  for (const auto& [what, html, filled] : pages) {
    SCOPED_TRACE(what);
    page.Load(html);
    page.Page().exchanges = 0;
    EXPECT_TRUE(FillFormField(page.Browser(), "tweet[text]", "x"));
    EXPECT_EQ(page.Page().exchanges, 5);
    for (int i = 0; i < filled; ++i) EXPECT_EQ(page.ValueOf("t" + std::to_string(i)), "x") << i;
  }
}

// Reads go first in batches, yet each failure takes effect where the search, one control
// after the other, meets it.
TEST_F(ComposeFormInMemory, EachFailureTakesEffectWhereTheSearchMeetsIt) {
  const struct {
    const char* what;
    const char* html;
    std::vector<std::pair<const char*, const char*>> failing;  // element id, member
    bool throws;
    bool result;
    std::vector<std::string> filled;  // ids of the fields that got the text
    std::vector<std::string> empty;
  } cases[] = {
      {"a form's count fails after an earlier form's field was filled",
       R"(<form><textarea id="t1" name="tweet[text]"></textarea></form>
<form id="f2"><textarea id="t2" name="tweet[text]"></textarea></form>)",
       {{"f2", "length"}},
       true,
       false,
       {"t1"},
       {"t2"}},
      {"a control's failure ends the search before a later form's count fails",
       R"(<form><textarea id="t1" name="tweet[text]"></textarea><input id="bad" name="b"></form>
<form id="f2"><textarea id="t2" name="tweet[text]"></textarea></form>)",
       {{"bad", "name"}, {"f2", "length"}},
       false,
       true,
       {"t1"},
       {"t2"}},
      {"a write that fails ends the search: later fields stay empty",
       R"(<form><textarea id="t1" name="tweet[text]"></textarea></form>
<form><textarea id="t2" name="tweet[text]"></textarea><textarea id="t3" name="tweet[text]"></textarea></form>)",
       {{"t2", "value"}},
       false,
       true,
       {"t1"},
       {"t2", "t3"}},
      {"a later control's failure leaves the fields before it filled",
       R"(<form><textarea id="t1" name="tweet[text]"></textarea></form>
<form><textarea id="t2" name="tweet[text]"></textarea></form><form><input id="bad" name="b">
<textarea id="t3" name="tweet[text]"></textarea></form>)",
       {{"bad", "name"}},
       false,
       true,
       {"t1", "t2"},
       {"t3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    page.Load(c.html);
    for (const auto& [id, member] : c.failing) page.Page().ById(id)->failing.insert(member);
    if (c.throws) {
      EXPECT_THROW(FillFormField(page.Browser(), "tweet[text]", "x"), ole::EOleError);
    } else {
      EXPECT_EQ(FillFormField(page.Browser(), "tweet[text]", "x"), c.result);
    }
    for (const std::string& id : c.filled) EXPECT_EQ(page.ValueOf(id), "x") << id;
    for (const std::string& id : c.empty) EXPECT_EQ(page.ValueOf(id), "") << id;
  }
}

TEST_F(ComposeFormInMemory, ALateChainRunsEachStepOnceWhenItsValueIsNeeded) {
  page.Load(R"(<form id="f"><input name="a"><input name="b"></form>)");
  page.Page().reads = 0;
  const ole::LateChain forms =
      ole::LateChain(page.Browser().OleObject()).Get("document").Get("forms");
  const ole::LateChain first = forms.Call("item", {0});
  EXPECT_EQ(page.Page().reads, 0);
  EXPECT_EQ(first.Get("length").Value().AsInt(), 2);
  EXPECT_EQ(page.Page().reads, 4);
  // Built on a value already reached, a chain goes on from there.
  EXPECT_EQ(forms.Get("length").Value().AsInt(), 1);
  EXPECT_EQ(first.Call("item", {1}).Get("name").Value().AsText(), "b");
  EXPECT_EQ(page.Page().reads, 4 + 1 + 2);
  // A failing step fails the chain when it runs; the steps after it do not run.
  page.Page().ById("f")->failing = {"item"};
  const ole::LateChain failing = first.Call("item", {0}).Get("name");
  EXPECT_THROW(failing.Value(), ole::EOleError);
  EXPECT_EQ(page.Page().reads, 4 + 1 + 2 + 1);
}

}  // namespace
