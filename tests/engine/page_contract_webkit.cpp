// The page-model contract against WebKitGTK, and what only the real engine shows: the
// form-field search made inside the page, its failures and its exchanges with the page.
#include "browser/compose_form.h"
#include "engine_support.h"
#include "page_contract.h"
#include "webkit_harness.h"
#include "wx/webkit_page.h"

#include <string>

INSTANTIATE_TEST_SUITE_P(WebKit, PageContract, testing::Values(&MakeWebKitHarness),
                         [](const testing::TestParamInfo<PageHarnessFactory>&) {
                           // There is one parameter value, so a constant suffix cannot make two
                           // test names of this instantiation clash.
                           return std::string("Engine");
                         });

namespace {

int exchanges = 0;
void CountExchange(std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point) {
  ++exchanges;
}

class PageSearch : public testing::Test {
 protected:
  void SetUp() override { PageExchanges = &CountExchange; }
  void TearDown() override { PageExchanges = nullptr; }
  // The fill's result and its exchanges with the page.
  std::pair<bool, int> Fill() {
    exchanges = 0;
    const bool filled = FillFormField(page.Browser(), "tweet[text]", "x");
    return {filled, exchanges};
  }
  WebKitHarness page;
};

// The fill is one exchange with the page and the click another, whatever the page holds,
// up to a name the page leaves to the program (then the names and the writes from there on,
// and the counts of any later forms: two or three more).
TEST_F(PageSearch, TheFillIsOneExchangeAndTheClickAnother) {
  const struct {
    const char* what;
    std::string html;
    int exchanges;
  } pages[] = {
      {"the compose page",
       R"(<form><input type="hidden" name="authenticity_token" value="t">
<textarea id="t0" name="tweet[text]"></textarea><input type="submit" id="send"></form>)",
       1},
      {"300 forms before the field",
       [] {
         std::string many;
         for (int i = 0; i < 300; ++i)
           many += "<form><input name=\"q" + std::to_string(i) + "\"></form>";
         return many + R"(<form><textarea id="t0" name="tweet[text]"></textarea></form>)";
       }(),
       1},
      {"a name beyond ASCII before the field",
       R"(<form><input name="поиск"><textarea id="t0" name="tweet[text]"></textarea></form>)", 3},
      {"a name beyond ASCII, then another form",
       R"(<form><input name="поиск"><textarea id="t0" name="tweet[text]"></textarea></form>
<form><input name="q"></form>)",
       4},
  };
  for (const auto& [what, html, expected] : pages) {
    SCOPED_TRACE(what);
    page.Load("<html><body>" + html + "<input id=\"i1\"><input id=\"i2\"></body></html>");
    EXPECT_EQ(Fill(), std::make_pair(true, expected));
    EXPECT_EQ(page.ValueOf("t0"), "x");
    exchanges = 0;
    SubmitComposeForm(page.Browser());
    EXPECT_EQ(exchanges, 1);
  }
}

// A control whose value cannot be written (a fieldset of the field's name) ends the search
// made inside the page where it stands, silently, as a failure at a control does.
TEST_F(PageSearch, AWriteThatFailsInThePageEndsTheSearchSilently) {
  const struct {
    const char* what;
    const char* html;
    bool result;
    std::vector<std::string> filled;
    std::vector<std::string> empty;
  } cases[] = {
      {"before every field",
       R"(<form><fieldset name="tweet[text]"></fieldset><textarea id="t1" name="tweet[text]"></textarea></form>)",
       false,
       {},
       {"t1"}},
      {"between two fields",
       R"(<form><textarea id="t1" name="tweet[text]"></textarea></form>
<form><fieldset name="tweet[text]"></fieldset><textarea id="t2" name="tweet[text]"></textarea></form>)",
       true,
       {"t1"},
       {"t2"}},
      {"after a name beyond ASCII, in the program's part",
       R"(<form><input name="поиск"><textarea id="t1" name="tweet[text]"></textarea>
<fieldset name="tweet[text]"></fieldset><textarea id="t2" name="tweet[text]"></textarea></form>)",
       true,
       {"t1"},
       {"t2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    page.Load(std::string("<html><body>") + c.html + "</body></html>");
    EXPECT_EQ(Fill().first, c.result);
    for (const std::string& id : c.filled) EXPECT_EQ(page.ValueOf(id), "x") << id;
    for (const std::string& id : c.empty) EXPECT_EQ(page.ValueOf(id), "") << id;
  }
}

// A document that lacks the search (one made before it was put into every document) gets it
// from the first fill, which then goes on.
TEST_F(PageSearch, TheFirstFillPutsTheSearchWhereTheDocumentLacksIt) {
  page.Load(
      R"(<html><body><form><textarea id="t0" name="tweet[text]"></textarea></form></body></html>)");
  EXPECT_EQ(page.Evaluate("String(delete globalThis.__autoposterFill)", WebKitPage::kWorld),
            "true");
  EXPECT_EQ(Fill(), std::make_pair(true, 3));
  EXPECT_EQ(page.ValueOf("t0"), "x");
}

}  // namespace
