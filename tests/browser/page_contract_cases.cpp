// The page-model contract, run against the in-memory page and against WebKitGTK.
#include "browser/compose_form.h"
#include "browser/web_browser.h"
#include "page_contract.h"
#include "text/code_page.h"

namespace {

// The service's compose page as the posting step expects it.
constexpr const char* kComposePage = R"(<html><body>
<form id="f" action="/compose/tweet" method="post">
<input type="hidden" id="token" name="authenticity_token" value="t0k">
<textarea id="text" name="tweet[text]"></textarea>
<input type="submit" id="send" value="Tweet">
</form></body></html>)";

TEST_P(PageContract, FillsTheFieldAndClicksTheSecondInput) {
  page->Load(kComposePage);
  EXPECT_TRUE(FillFormField(page->Browser(), "tweet[text]", "hello"));
  SubmitComposeForm(page->Browser());
  EXPECT_EQ(page->ValueOf("text"), "hello");
  EXPECT_EQ(page->ValueOf("token"), "t0k");
  EXPECT_EQ(page->Clicked(), std::vector<std::string>{"send"});
}

TEST_P(PageContract, NoFormMeansNothingIsWritten) {
  page->Load(R"(<html><body><textarea id="text" name="tweet[text]"></textarea>
<input id="a"><input id="b"></body></html>)");
  EXPECT_FALSE(FillFormField(page->Browser(), "tweet[text]", "hello"));
  EXPECT_EQ(page->ValueOf("text"), "");
}

TEST_P(PageContract, EveryFieldOfTheNameInEveryFormIsFilled) {
  page->Load(R"(<html><body>
<form id="f1"><textarea id="t1" name="tweet[text]"></textarea></form>
<form id="f2"><input id="other" name="q"><textarea id="t2" name="tweet[text]"></textarea></form>
</body></html>)");
  EXPECT_TRUE(FillFormField(page->Browser(), "tweet[text]", "twice"));
  EXPECT_EQ(page->ValueOf("t1"), "twice");
  EXPECT_EQ(page->ValueOf("t2"), "twice");
  EXPECT_EQ(page->ValueOf("other"), "");
}

TEST_P(PageContract, NamesMustMatchExactly) {
  page->Load(R"(<html><body><form>
<textarea id="upper" name="Tweet[text]"></textarea>
<textarea id="blank" name="tweet[text] "></textarea>
<textarea id="none"></textarea>
</form></body></html>)");
  EXPECT_FALSE(FillFormField(page->Browser(), "tweet[text]", "x"));
  EXPECT_EQ(page->ValueOf("upper"), "");
  EXPECT_EQ(page->ValueOf("blank"), "");
  EXPECT_EQ(page->ValueOf("none"), "");
}

// A name beyond ASCII is compared in the code page, wherever the search meets it: the
// fields before it and after it are filled all the same, and a look-alike is not.
TEST_P(PageContract, NamesBeyondAsciiAreComparedAsTheOthersAre) {
  page->Load(R"(<html><body>
<form><textarea id="t1" name="tweet[text]"></textarea><input id="ru" name="твит">
<textarea id="look" name="tweet[tеxt]"></textarea><textarea id="t2" name="tweet[text]"></textarea></form>
<form><input id="q" name="q"><textarea id="t3" name="tweet[text]"></textarea></form>
</body></html>)");
  EXPECT_TRUE(FillFormField(page->Browser(), "tweet[text]", "x"));
  for (const char* id : {"t1", "t2", "t3"}) EXPECT_EQ(page->ValueOf(id), "x") << id;
  for (const char* id : {"ru", "look", "q"}) EXPECT_EQ(page->ValueOf(id), "") << id;
}

TEST_P(PageContract, AnEmptyTextEmptiesTheField) {
  page->Load(R"(<html><body><form><textarea id="text" name="tweet[text]">old</textarea>
</form></body></html>)");
  EXPECT_TRUE(FillFormField(page->Browser(), "tweet[text]", ""));
  EXPECT_EQ(page->ValueOf("text"), "");
}

TEST_P(PageContract, CyrillicArrivesAsTheSameLetters) {
  page->Load(kComposePage);
  const std::string tweet = "Привет, мир! Ёлка ёж";
  EXPECT_TRUE(FillFormField(page->Browser(), "tweet[text]", code_page::FromUtf8(tweet)));
  EXPECT_EQ(page->ValueOf("text"), tweet);
}

TEST_P(PageContract, OneInputMakesTheClickFail) {
  page->Load(R"(<html><body><form><input id="only" name="tweet[text]"></form></body></html>)");
  EXPECT_ANY_THROW(SubmitComposeForm(page->Browser()));
  EXPECT_TRUE(page->Clicked().empty());
}

TEST_P(PageContract, TheSecondInputIsClickedWhateverItIs) {
  page->Load(R"(<html><body>
<input id="search" name="q">
<form><input id="box" type="checkbox" name="remember">
<textarea id="text" name="tweet[text]"></textarea><input id="send" type="submit"></form>
</body></html>)");
  SubmitComposeForm(page->Browser());
  EXPECT_EQ(page->Clicked(), std::vector<std::string>{"box"});
}

}  // namespace
