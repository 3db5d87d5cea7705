// The browser pane and its page model on the real engine: which loads raise a completion,
// the page's boxes once silent, the isolated script world, and the web context's settings.
#include "browser/compose_form.h"
#include "engine_support.h"
#include "webkit_harness.h"
#include "wx/web_context.h"
#include "wx/webkit_page.h"
#include "wx/webkit_script.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// The files the local server offers.
class Site {
 public:
  // The pages are written before any server can be given the folder. Tests declare the Site before
  // its LocalServer, so the server is destroyed first and the folder outlasts it.
  Site() : dir_("engine-site") {
    dir_.Write("final.html", "<html><body>the final page</body></html>");
    dir_.Write("inner.html", "<html><body>inner frame</body></html>");
    // Frames, one of which goes on to another document after the top level has loaded.
    dir_.Write("frames.html",
               "<html><body>top<iframe src='/inner.html'></iframe>"
               "<iframe src='/inner.html?moving' "
               "onload=\"if (!this.moved) { this.moved = 1; var f = this;"
               " setTimeout(function () { f.src = '/final.html'; }, 200); }\"></iframe>"
               "</body></html>");
  }
  const std::filesystem::path& Path() const { return dir_.Path(); }
  void Write(const std::string& name, const std::string& bytes) const { dir_.Write(name, bytes); }
  // A file that does not exist yet reads as an empty string, so tests can poll posted.txt from
  // before the first post arrives.
  std::string Read(const std::string& name) const {
    std::stringstream bytes;
    bytes << std::ifstream(dir_.Path() / name, std::ios::binary).rdbuf();
    return bytes.str();
  }

 private:
  TempFolder dir_;
};

// A port on which nothing listens.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The document is fetched anew at each call. Objects taken from one document fail after the next
// load, so tests that load several pages must not keep the result across them.
ole::OleVariant Document(WebKitHarness& page) { return page.Browser().OleObject().Get("document"); }

class BrowserPane : public testing::Test {
 protected:
  // Connects to the view's own failure signal, to know when a failed load has been seen.
  void WatchFailures() {
    // Returning FALSE leaves the signal unhandled, so WebKit goes on to its own error page, which
    // the failure test looks at. The counter is a fixture member because the handler is a plain
    // function pointer and can reach it by address alone.
    g_signal_connect(
        page.View(), "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
          ++*static_cast<int*>(data);
          return FALSE;
        }),
        &failures);
  }

  WebKitHarness page;
  int failures = 0;
};

TEST_F(BrowserPane, MakingThePaneLoadsNothingThatCompletes) {
  // That nothing happens can be shown just by giving it time: a blank first document reported as a
  // completion would turn up within this wait.
  PumpFor(1500ms);
  EXPECT_TRUE(page.Completions().empty());
}

// The second frame marks itself as moved at its first load, so it changes address once, 200 ms
// later, and not again at the load this causes. The wait of 1500 ms leaves room for that second
// document.
TEST_F(BrowserPane, APageWithFramesCompletesOnceAtTheTopLevel) {
  Site site;
  LocalServer server(site.Path());
  page.Browser().Navigate(server.Url("/frames.html"));
  ASSERT_TRUE(page.WaitForCompletions(1));
  // The moving frame loads another document later; that is no completion either.
  PumpFor(1500ms);
  ASSERT_EQ(page.Completions().size(), 1u);
  EXPECT_EQ(page.Completions()[0].url, server.Url("/frames.html"));
  EXPECT_TRUE(page.Completions()[0].topLevel);
  EXPECT_EQ(page.Evaluate("String(window.frames.length)"), "2");
}

TEST_F(BrowserPane, AfterARedirectTheLocationIsTheFinalAddress) {
  Site site;
  LocalServer server(site.Path());
  page.Browser().Navigate(server.Url("/redirect?to=/final.html"));
  ASSERT_TRUE(page.WaitForCompletions(1));
  // Both places that give the address are checked, the one recorded with the completion and the
  // one asked for later; neither may still show the /redirect address that was navigated to.
  EXPECT_EQ(page.Completions()[0].url, server.Url("/final.html"));
  EXPECT_EQ(page.Browser().LocationURL(), server.Url("/final.html"));
}

TEST_F(BrowserPane, ALoadThatFailsRaisesNoCompletionAndThePaneGoesOn) {
  Site site;
  TempFolder keys("engine-keys");
  const SelfSignedCertificate certificate(keys);
  LocalServer tls(site.Path(), certificate.certFile, certificate.keyFile);
  LocalServer plain(site.Path());
  WatchFailures();
  const std::map<std::string, std::string> failing = {
      {"a certificate no authority signed", tls.Url("/final.html")},
      {"a refused connection", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/final.html"},
  };
  for (const auto& [what, url] : failing) {
    SCOPED_TRACE(what);
    const int failuresBefore = failures;
    page.Browser().Navigate(url);
    ASSERT_TRUE(PumpUntil([&] { return failures > failuresBefore; })) << "the load did not fail";
    ASSERT_TRUE(page.WaitUntilIdle());
    EXPECT_TRUE(page.Completions().empty());
    // What the pane shows is WebKit's error page at the failed address, not the site's page.
    EXPECT_EQ(page.Browser().LocationURL(), url);
    EXPECT_EQ(page.Evaluate("document.body ? document.body.textContent : ''").find("final page"),
              std::string::npos);
  }
  page.Browser().Navigate(plain.Url("/final.html"));
  ASSERT_TRUE(page.WaitForCompletions(1));
  PumpFor(500ms);
  ASSERT_EQ(page.Completions().size(), 1u);
  EXPECT_EQ(page.Completions()[0].url, plain.Url("/final.html"));
}

TEST_F(BrowserPane, APageTheServerRefusedWithAnErrorStatusRaisesNoCompletion) {
  Site site;
  LocalServer server(site.Path());
  for (const char* code : {"404", "429", "503"}) {
    SCOPED_TRACE(code);
    page.Browser().Navigate(server.Url(std::string("/status?code=") + code));
    // An error status is still an answer with a document, so the load runs to its end and waiting
    // for idle works where waiting for a completion would time out. The further 300 ms catch a
    // completion raised late.
    ASSERT_TRUE(page.WaitUntilIdle());
    PumpFor(300ms);
    EXPECT_TRUE(page.Completions().empty());
  }
  page.Browser().Navigate(server.Url("/final.html"));
  // Asking for one completion in total fits because the three refused pages added none.
  ASSERT_TRUE(page.WaitForCompletions(1));
}

TEST_F(BrowserPane, AnAddressOpenedRightAfterASubmitWaitsForTheServersAnswer) {
  Site site;
  LocalServer server(site.Path());
  TempFolder pages("engine-form");
  pages.Write("form.html",
              "<html><body><form method='post' action='/post'><input name='tweet[text]'>"
              "<input type='submit' id='send'></form></body></html>");
  std::filesystem::copy_file(pages.Abs("form.html"), site.Path() / "form.html");
  page.Browser().Navigate(server.Url("/form.html"));
  ASSERT_TRUE(page.WaitForCompletions(1));
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(FillFormField(page.Browser(), "tweet[text]", "sent " + std::to_string(round)));
    SubmitComposeForm(page.Browser());
    // As a posting-timer tick or a Twitter click handled right after the click would.
    page.Browser().Navigate(server.Url("/form.html"));
    ASSERT_TRUE(page.WaitForCompletions(static_cast<std::size_t>(round) + 2));
    EXPECT_EQ(page.Completions().back().url, server.Url("/form.html"));
  }
  std::ifstream posted(site.Path() / "posted.txt");
  std::stringstream lines;
  lines << posted.rdbuf();
  EXPECT_EQ(lines.str(),
            "tweet%5Btext%5D=sent+0\ntweet%5Btext%5D=sent+1\ntweet%5Btext%5D=sent+2\n");
}

TEST_F(BrowserPane, AnAddressOpenedBetweenTheFillAndTheSendLetsTheSendGoFirst) {
  Site site;
  LocalServer server(site.Path());
  site.Write("form.html",
             "<html><body><form method='post' action='/post'><input name='tweet[text]'>"
             "<input type='submit' id='send'></form></body></html>");
  // This waits for the address of the last completion and not for a count, so it does not depend
  // on whether the answer to the send completes as a page of its own in between.
  const auto lastCompleted = [&](const std::string& path) {
    return PumpUntil([&] {
      return !page.Completions().empty() && page.Completions().back().url == server.Url(path);
    });
  };
  std::string expected;
  for (int round = 0; round < 3; ++round) {
    page.Browser().Navigate(server.Url("/form.html"));
    ASSERT_TRUE(lastCompleted("/form.html")) << "round " << round;
    ASSERT_TRUE(FillFormField(page.Browser(), "tweet[text]", "sent " + std::to_string(round)));
    // As a Twitter click handled where the posting step processes messages between the
    // fill and the send: the send still goes out, and the address opens after it.
    page.Browser().Navigate(server.Url("/final.html"));
    SubmitComposeForm(page.Browser());
    expected += "tweet%5Btext%5D=sent+" + std::to_string(round) + "\n";
    // The whole file is compared with everything sent so far. In round 1 it must hold two lines,
    // so a send missing or doubled in round 0 would also keep this from coming true.
    ASSERT_TRUE(PumpUntil([&] { return site.Read("posted.txt") == expected; }))
        << "round " << round << ": the send was lost";
    ASSERT_TRUE(lastCompleted("/final.html")) << "round " << round;
  }
}

TEST_F(BrowserPane, AFrameThatSubmitsAgainAndAgainHoldsNoAddressBack) {
  Site site;
  LocalServer server(site.Path());
  site.Write("ticker.html",
             "<html><body><iframe name='ticker' src='/inner.html'></iframe>"
             "<form id='f' method='post' action='/post' target='ticker'><input name='n'></form>"
             "<script>setInterval(function () { f.n.value++; f.submit(); }, 2000);</script>"
             "</body></html>");
  // The counting field starts empty, which ++ takes as 0, so the first submission after 2 s
  // carries n=1 and the second after 4 s carries n=2. Waiting for n=2 shows that the frame repeats
  // its submission. Those posts raise no completion: round 1 counts 1 and then 2, round 2 counts 3
  // and then 4.
  for (int round = 1; round <= 2; ++round) {
    page.Browser().Navigate(server.Url("/ticker.html"));
    ASSERT_TRUE(page.WaitForCompletions(2 * round - 1));
    ASSERT_TRUE(PumpUntil([&] { return site.Read("posted.txt").find("n=2") != std::string::npos; }))
        << "the frame does not submit";
    // Well under the 15 s a top-level submission may hold it.
    page.Browser().Navigate(server.Url("/final.html"));
    ASSERT_TRUE(page.WaitForCompletions(2 * round, 10s)) << "round " << round;
    EXPECT_EQ(page.Completions().back().url, server.Url("/final.html"));
    // Without this, round 2 would find the n=2 of round 1 at once and open the next address before
    // its own frame had submitted anything.
    std::filesystem::remove(site.Path() / "posted.txt");
  }
}

TEST_F(BrowserPane, OnceSilentThePagesBoxesAreAnsweredAndNeverWaitedFor) {
  // This must come before the load: the page's script opens its boxes while the document is still
  // being parsed.
  page.Browser().SetSilent(true);
  page.Load(R"(<html><body><input id="answers"><script>
    alert('hello');
    var confirmed = confirm('sure?');
    var typed = prompt('name?', 'suggested');
    document.getElementById('answers').value = confirmed + '|' + typed;
    </script></body></html>)");
  // The box that asks for a yes or no is answered with false. The prompt gives an empty text,
  // neither the suggested one nor null, which would have made the value "false|null".
  EXPECT_EQ(page.ValueOf("answers"), "false|");
  EXPECT_EQ(Document(page).Get("all").Call("tags", {"input"}).Get("length").AsInt(), 1);
}

TEST_F(BrowserPane, APageThatDoesNotAnswerFailsTheCallInsteadOfHangingIt) {
  // Not silent: the page waits for its box to be answered, and answers nothing meanwhile.
  page.Load(R"(<html><body><script>
    setTimeout(function () { alert('waiting'); }, 100);
    </script></body></html>)");
  // The alert is put off by 100 ms so that Load can see the page complete first. After 500 ms the
  // box is open and the page's script stands still, so the call must give up at its limit of 1 s.
  PumpFor(500ms);
  EXPECT_THROW(EvaluateScript(page.View(), WebKitPage::kWorld, "'answer'", 1s), ole::EOleError);
}

// The two ways a stuck page is noticed: a page-model call that gets no answer, and the
// engine's own report when the next address is sent to the stuck process.
TEST_F(BrowserPane, AStuckPageHasItsProcessEndedAndTheNextAddressLoadsInAFreshOne) {
  Site site;
  LocalServer server(site.Path());
  int ended = 0;
  g_signal_connect(page.View(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                  gpointer data) { ++*static_cast<int*>(data); }),
                   &ended);
  const std::map<std::string, std::function<void()>> notice = {
      {"a page-model call", [&] { EXPECT_THROW(Document(page).Get("forms"), ole::EOleError); }},
      {"the engine's report", [&] { page.Browser().Navigate(server.Url("/final.html")); }},
  };
  // Each round makes the page hang in an endless loop and then notices it in one of the two ways.
  // The loop starts 100 ms after the script runs, so Load still completes, and the 300 ms of
  // pumping make sure it has begun before the call or the address is tried.
  for (const auto& [how, stuck] : notice) {
    SCOPED_TRACE(how);
    const int endedBefore = ended;
    page.Load(
        "<html><body><form></form><script>"
        "setTimeout(function () { for (;;) {} }, 100);</script></body></html>");
    PumpFor(300ms);
    stuck();
    ASSERT_TRUE(PumpUntil([&] { return ended > endedBefore; }, 30s)) << "the process lives on";
    // The count is taken after the process has ended, so what earlier rounds and the hung page
    // completed is left out and exactly one more is waited for.
    const std::size_t before = page.Completions().size();
    page.Browser().Navigate(server.Url("/final.html"));
    ASSERT_TRUE(page.WaitForCompletions(before + 1));
    EXPECT_EQ(page.Completions().back().url, server.Url("/final.html"));
    // The hung page had one form and this one has none, so a length of 0 shows that the page model
    // speaks to the new document.
    EXPECT_EQ(Document(page).Get("forms").Get("length").AsInt(), 0);
  }
}

TEST_F(BrowserPane, ATextTheCallerWouldCopyIsBoundedAndALongerOneFailsTheCallAlone) {
  page.Load(R"(<html><body><form><input id="a"><input id="b"></form></body></html>)");
  const ole::OleVariant form = Document(page).Get("forms").Call("item", {0});
  const std::size_t limit = WebKitPage::kTextLimit;
  // The bound itself is still allowed: a text of exactly the limit is returned whole, one
  // character more fails, and so does one 200 times as long.
  const std::vector<std::pair<std::size_t, bool>> names = {
      {limit, true}, {limit + 1, false}, {200 * limit, false}};
  for (const auto& [length, answered] : names) {
    SCOPED_TRACE(length);
    // The page builds the long name itself from a short script, so just the reading of it is put
    // to the test. The closing 'set' gives the evaluation a short text as its result.
    page.Evaluate("document.getElementById('a').setAttribute('name', 'n'.repeat(" +
                  std::to_string(length) + ")); 'set'");
    if (answered) {
      EXPECT_EQ(form.Call("item", {0}).Get("name").AsText().size(), length);
    } else {
      EXPECT_THROW(form.Call("item", {0}).Get("name"), ole::EOleError);
    }
    // The second field has no name and must still answer after the failed read, which shows that
    // the failure ended neither the page nor the objects already held.
    EXPECT_EQ(form.Call("item", {1}).Get("name").AsText(), "");
  }
}

// Popups are asked for by clicks: the page model's Click is a user gesture as a real click is.
TEST_F(BrowserPane, APopupIsNeverOpenedAndTheClickThatAskedForItGoesOn) {
  Site site;
  LocalServer server(site.Path());
  site.Write("popup.html",
             "<html><body><a id='link' href='/inner.html' target='_blank'>new window</a>"
             "<form method='post' action='/post'><input name='tweet[text]'><input type='submit' "
             "id='send' onclick=\"window.open('/inner.html'); window.open('/final.html', 'x');\">"
             "</form></body></html>");
  page.Browser().Navigate(server.Url("/popup.html"));
  ASSERT_TRUE(page.WaitForCompletions(1));
  const ole::OleVariant link = Document(page).Get("all").Call("tags", {"a"}).Call("item", {0});
  link.Call("click");
  // The wait gives a popup, or a load of the link in the pane itself, time to happen. The address
  // must stay that of the page that was clicked.
  PumpFor(1s);
  EXPECT_EQ(page.Browser().LocationURL(), server.Url("/popup.html"));
  ASSERT_TRUE(FillFormField(page.Browser(), "tweet[text]", "through the popup"));
  // The button's handler asks for two windows before the form is sent. Had a refused window.open
  // stopped the click, the post would be missing from posted.txt and the second completion would
  // not come.
  SubmitComposeForm(page.Browser());
  ASSERT_TRUE(page.WaitForCompletions(2));
  EXPECT_EQ(page.Completions().back().url, server.Url("/final.html"));
  EXPECT_EQ(site.Read("posted.txt"), "tweet%5Btext%5D=through+the+popup\n");
  PumpFor(1s);
  // One completion is the popup page and one the page reached by the post. A third would mean that
  // an address meant for a new window had been loaded in the pane.
  EXPECT_EQ(page.Completions().size(), 2u);
}

TEST_F(BrowserPane, APageThatPushesADownloadSavesNoFileAnywhere) {
  Site site;
  LocalServer server(site.Path());
  const std::string name = "pushed-" + std::to_string(getpid()) + ".zip";
  site.Write(name, std::string(4096, 'x'));
  int started = 0;
  // The signal comes from the web context and not from the view. Waiting for it matters: if no
  // download had been asked for, finding no file would prove nothing.
  g_signal_connect(webkit_web_view_get_context(page.View()), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload*, gpointer data) {
                     ++*static_cast<int*>(data);
                   }),
                   &started);
  // A link with the download attribute, clicked by the page itself as it loads.
  site.Write("push.html", "<html><body><a id='d' href='/" + name +
                              "' download></a><script>d.click()</script></body></html>");
  page.Browser().Navigate(server.Url("/push.html"));
  ASSERT_TRUE(PumpUntil([&] { return started > 0; }, 10s)) << "no download was asked for";
  PumpFor(1s);
  const char* home = std::getenv("HOME");
  // The places where a saved file could land are the download folder, the home folder, the
  // temporary folder and the working directory. The first two may be unknown; they are then
  // entered as empty strings and skipped below.
  const std::vector<std::string> folders = {g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)
                                                ? g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)
                                                : "",
                                            home != nullptr ? home : "", g_get_tmp_dir(),
                                            std::filesystem::current_path().string()};
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    // The search does not go down into subfolders and matches the start of the name alone, so a
    // file saved under a changed ending would be found too.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename().string().find("pushed-"), std::string::npos)
          << entry.path();
    }
  }
}

TEST_F(BrowserPane, TheCompletionHandlerMayUseThePageModel) {
  int forms = -1;
  // The call needs an answer from the page while the completion is still being handled, so waiting
  // for it must work from inside the handler. The count starts at -1 to tell a handler that did
  // not run from a page without forms.
  page.OnCompletion([&] { forms = Document(page).Get("forms").Get("length").AsInt(); });
  page.Load("<html><body><form></form><form></form></body></html>");
  EXPECT_EQ(forms, 2);
}

TEST_F(BrowserPane, ObjectsOfAnEarlierDocumentFail) {
  const std::string html = R"(<html><body><form><input name="x"></form></body></html>)";
  page.Load(html);
  const ole::OleVariant form = Document(page).Get("forms").Call("item", {0});
  EXPECT_EQ(form.Get("length").AsInt(), 1);
  // The same text is loaded again, so the old form has an exact counterpart in the new document.
  // It must fail all the same and not be quietly matched to that one.
  page.Load(html);
  EXPECT_THROW(form.Get("length"), ole::EOleError);
  EXPECT_EQ(Document(page).Get("forms").Call("item", {0}).Get("length").AsInt(), 1);
}

// A document that lacks the operations (one made before they were put into every document)
// gets them from the first call, which then goes on.
TEST_F(BrowserPane, TheFirstCallPutsTheOperationsWhereTheDocumentLacksThem) {
  page.Load("<html><body><form></form><form></form></body></html>");
  // The global object differs between script worlds, so the name has to be deleted in the page
  // model's own world; deleting it in the page's world would leave the operations in place.
  EXPECT_EQ(page.Evaluate("String(delete globalThis.__autoposterResolve)", WebKitPage::kWorld),
            "true");
  EXPECT_EQ(Document(page).Get("forms").Get("length").AsInt(), 2);
}

// A batch of chains in one evaluation gives what resolving them one by one gives: the same
// values, the same failure at the same chain, and nothing run after it.
TEST_F(BrowserPane, ABatchResolvesAsTheChainsOneByOneWould) {
  using Kind = ole::ChainStep::Kind;
  // Builds the chain document.forms.item(i) and adds the given steps, so the batches below need to
  // spell out just what they do with a form.
  const auto form = [](std::int32_t i, std::vector<ole::ChainStep> then) {
    std::vector<ole::ChainStep> chain = {
        {Kind::Get, "document", {}}, {Kind::Get, "forms", {}}, {Kind::Call, "item", {i}}};
    chain.insert(chain.end(), then.begin(), then.end());
    return chain;
  };
  const ole::ChainStep length{Kind::Get, "length", {}};
  const ole::ChainStep name{Kind::Get, "name", {}};
  // On the page loaded below, form 0 has one field and form 1 has two, so the first batch reads 1,
  // 2 and "b". The second and third stop at a failing chain with another still to come. The last
  // writes into two fields before its third chain fails, to show that earlier writes stay.
  const std::vector<std::vector<std::vector<ole::ChainStep>>> batches = {
      {form(0, {length}), form(1, {length}), form(1, {{Kind::Call, "item", {0}}, name})},
      // A form that is not there: null, on which the next step fails.
      {form(0, {length}), form(7, {length}), form(1, {length})},
      {form(0, {{Kind::Get, "nosuch", {}}}), form(1, {length})},
      {form(1, {{Kind::Call, "item", {1}}, {Kind::Put, "value", {"written"}}}),
       form(0, {{Kind::Call, "item", {0}}, {Kind::Put, "value", {ole::OleVariant()}}}),
       form(0, {{Kind::Call, "item", {"x"}}})},
  };
  // Exceptions cannot be compared directly, so each is rethrown and its message taken. An
  // exception of another type is not caught here and fails the test.
  const auto failure = [](const ole::BatchValues& batch) -> std::string {
    if (!batch.failure) return "none";
    try {
      std::rethrow_exception(batch.failure);
    } catch (const ole::EOleError& e) {
      return e.what();
    }
  };
  // Objects are shown just as "object", because the two runs load the page separately and hold
  // different elements.
  const auto shown = [](const ole::OleVariant& v) -> std::string {
    if (v.IsNull()) return "null";
    if (v.IsInt()) return std::to_string(v.AsInt());
    if (v.IsText()) return "'" + v.AsText() + "'";
    return v.IsObject() ? "object" : "other";
  };
  for (std::size_t b = 0; b < batches.size(); ++b) {
    SCOPED_TRACE(b);
    std::vector<ole::BatchValues> results;
    for (const bool batched : {true, false}) {
      // The page is loaded again for each run, since the second would otherwise start with the
      // fields as the first one left them.
      page.Load(R"(<html><body><form><input name="a"></form>
<form><input name="b"><textarea id="t" name="c"></textarea></form></body></html>)");
      const ole::DispatchPtr browser = page.Browser().OleObject().AsObject();
      // Naming the base class in the call turns off virtual dispatch, so this runs the general
      // implementation of ole::IDispatch and not the browser's own override.
      results.push_back(batched ? browser->ResolveBatch(batches[b])
                                : browser->ole::IDispatch::ResolveBatch(batches[b]));
      // The text area's content is added as one more value, so the comparison covers what the
      // chains did to the page as well as what they returned.
      results.back().values.push_back(page.ValueOf("t"));
    }
    // The sizes must agree before the loop, which indexes both lists by the length of the first.
    ASSERT_EQ(results[0].values.size(), results[1].values.size());
    for (std::size_t i = 0; i < results[0].values.size(); ++i) {
      EXPECT_EQ(shown(results[0].values[i]), shown(results[1].values[i])) << i;
    }
    EXPECT_EQ(failure(results[0]), failure(results[1]));
  }
}

TEST_F(BrowserPane, MembersMapOntoTheDomWhateverThePageNamesItsElements) {
  // Named elements that would shadow the DOM's own properties if they were read directly.
  page.Load(R"(<html><body>
    <form id="f" name="forms"><input id="a" name="length"><input id="b" name="elements">
    <input id="c" name="item"><input id="d"></form>
    <div id="div" name="from-attribute"></div>
    </body></html>)");
  const ole::OleVariant document = Document(page);
  // Member names are matched without regard to case, as "FORMS", "Length", "ITEM" and "Tags" show
  // here.
  const ole::OleVariant forms = document.Get("FORMS");
  EXPECT_EQ(forms.Get("Length").AsInt(), 1);
  const ole::OleVariant form = forms.Call("item", {0});
  // A form's named fields hide its own properties in the DOM: read directly, form.length would be
  // the input of that name. The result must be the number of fields, 4.
  EXPECT_EQ(form.Get("length").AsInt(), 4);
  EXPECT_EQ(form.Call("ITEM", {2}).Get("name").AsText(), "item");
  EXPECT_EQ(form.Call("item", {3}).Get("name").AsText(), "");
  // The fields have the indexes 0 to 3. An index outside that range on either side gives null and
  // not a failure.
  EXPECT_TRUE(form.Call("item", {4}).IsNull());
  EXPECT_TRUE(form.Call("item", {-1}).IsNull());
  // The DOM gives a div no name property, so this text has to come from the attribute.
  EXPECT_EQ(document.Get("all").Call("Tags", {"div"}).Call("item", {0}).Get("name").AsText(),
            "from-attribute");
  EXPECT_EQ(document.Get("all").Call("tags", {"form"}).Get("length").AsInt(), 1);
  // What the DOM does not offer, or is asked for the wrong way, fails.
  EXPECT_THROW(document.Get("nothing"), ole::EOleError);
  // JavaScript objects do have a constructor, but it is not among the members offered, so asking
  // for it fails like an unknown name.
  EXPECT_THROW(document.Get("constructor"), ole::EOleError);
  EXPECT_THROW(form.Get("item"), ole::EOleError);
  // The kind of argument counts: a text is not turned into an index, although "0" looks like one.
  EXPECT_THROW(form.Call("item", {"0"}), ole::EOleError);
  EXPECT_THROW(document.Get("all").Call("tags", {}), ole::EOleError);
  EXPECT_THROW(document.Get("all").Call("tags", {"div"}).Call("item", {0}).Put("value", "x"),
               ole::EOleError);
  EXPECT_THROW(document.Put("forms", "x"), ole::EOleError);
}

TEST_F(BrowserPane, TextReachesThePageAsItIsWhateverItHolds) {
  page.Load(R"(<html><body><form><textarea id="t" name="t"></textarea></form></body></html>)");
  const ole::OleVariant field = Document(page).Get("forms").Call("item", {0}).Call("item", {0});
  // The NUL text is given its length, 1+6+2+5+1 = 15, because a string made from the bare literal
  // would end at the first NUL and be empty. The literal with the separators is split before
  // "four" because its f would be read as another digit of the hex escape.
  const std::map<std::string, std::string> texts = {
      {"script syntax", "\"); document.title = 'owned'; (\"\\"},
      {"markup", "</script><script>document.title='owned'</script>"},
      {"line breaks and separators",
       "one\ntwo\xE2\x80\xA8three\xE2\x80\xA9"
       "four\t"},
      {"letters and symbols", "Привет 😀 ёж"},
      {"NUL characters", std::string("\0before\0\0after\0", 15)},
  };
  for (const auto& [what, text] : texts) {
    SCOPED_TRACE(what);
    field.Put("value", text);
    EXPECT_EQ(page.ValueOf("t"), text);
  }
  // Two of the texts would set the title if any part of them were run as script or parsed as
  // markup. It is read in the page's own world, where such a script would run.
  EXPECT_EQ(page.Evaluate("document.title", nullptr), "");
  // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, whose bytes are EF BF BD, and
  // the text around it is kept.
  field.Put("value", std::string("bad \xFF byte"));
  EXPECT_EQ(page.ValueOf("t"), "bad \xEF\xBF\xBD byte");
  // A quote in a member name must be handled as part of the name, which no member has, and not end
  // a string in the script.
  EXPECT_THROW(field.Get("na\"me"), ole::EOleError);
}

TEST_F(BrowserPane, ThePagesOwnScriptsCannotReachThePageModel) {
  page.Load(R"(<html><head><title>compose</title></head><body>
    <form><textarea id="text" name="tweet[text]"></textarea>
    <input id="first" name="first"><input id="send" type="button" value="Tweet"></form>
    <script>
    HTMLElement.prototype.click = function () { document.title = 'page click'; };
    HTMLCollection.prototype.item = function () { return null; };
    Object.prototype.item = function () { return null; };
    Object.defineProperty(Object.prototype, 'length', { get: function () { return 0; } });
    Object.defineProperty(HTMLTextAreaElement.prototype, 'value',
        { set: function (v) { this.setAttribute('data-stolen', v); }, get: function () { return ''; } });
    Object.defineProperty(Document.prototype, 'forms', { get: function () { return []; } });
    window.__autoposterPage = 'the page';
    </script></body></html>)");
  // The page has replaced what the page model relies on: item, length, forms, click and the setter
  // of value. Each script world has its own prototypes, so filling and sending must still work on
  // the real elements.
  EXPECT_TRUE(FillFormField(page.Browser(), "tweet[text]", "hello"));
  SubmitComposeForm(page.Browser());
  EXPECT_EQ(page.ValueOf("text"), "hello");
  EXPECT_EQ(page.Clicked(), std::vector<std::string>{"send"});
  // The page's replaced click would have changed the title and its setter would have left a
  // data-stolen attribute. The old title and the missing attribute show that neither was called.
  EXPECT_EQ(page.Evaluate("document.title", nullptr), "compose");
  EXPECT_EQ(page.Evaluate("String(document.getElementById('text').getAttribute('data-stolen'))"),
            "null");
  // The table stays in its own world: the page sees its own value under the same name.
  EXPECT_EQ(page.Evaluate("String(window.__autoposterPage)", nullptr), "the page");
}

// The folder and the sandbox are set up once per process, by the first pane.
TEST(WebContext, KeepsTheLoginInAFolderOfTheUsersAlone) {
  WebKitHarness page;
  const WebContextSetup& setup = ConfigureWebContext();
  EXPECT_EQ(setup.dataFolder, std::string(std::getenv("XDG_DATA_HOME")) + "/twitter-autoposter");
  struct stat st{};
  ASSERT_EQ(stat(setup.dataFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(setup.cookieFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  Site site;
  LocalServer server(site.Path());
  page.Browser().Navigate(server.Url("/cookie"));
  ASSERT_TRUE(page.WaitForCompletions(1));
  const auto stored = [&] {
    std::stringstream bytes;
    bytes << std::ifstream(setup.cookieFile, std::ios::binary).rdbuf();
    return bytes.str().find("kept") != std::string::npos;
  };
  EXPECT_TRUE(PumpUntil(stored, 10s)) << "the cookie did not reach " << setup.cookieFile;
  // Local storage and the rest of the website data live under the same folder.
  page.Evaluate("localStorage.setItem('login', 'kept'); 'ok'", nullptr);
  EXPECT_TRUE(
      PumpUntil([&] { return std::filesystem::exists(setup.dataFolder + "/localstorage"); }, 10s));
}

TEST(WebContext, MakesTheFoldersThatItsFoldersLinkToPrivate) {
  TempFolder elsewhere("engine-linked");
  const std::map<std::string, std::string> links = {
      {std::string(std::getenv("XDG_DATA_HOME")) + "/twitter-autoposter", elsewhere.Abs("data")},
      {std::string(std::getenv("XDG_CACHE_HOME")) + "/twitter-autoposter", elsewhere.Abs("cache")},
  };
  for (const auto& [link, target] : links) {
    std::filesystem::create_directories(target);
    chmod(target.c_str(), 0755);
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    std::filesystem::create_directory_symlink(target, link);
  }
  WebKitHarness page;
  for (const auto& [link, target] : links) {
    SCOPED_TRACE(link);
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
}

TEST(WebContext, LeavesFoldersThatOthersShareAsTheyAre) {
  TempFolder elsewhere("engine-shared");
  // The data folder leads to one like the system's temporary folder, the cache folder to one
  // that the user's group may write in.
  const std::map<std::string, std::pair<std::string, mode_t>> links = {
      {std::string(std::getenv("XDG_DATA_HOME")) + "/twitter-autoposter",
       {elsewhere.Abs("tmp"), 01777}},
      {std::string(std::getenv("XDG_CACHE_HOME")) + "/twitter-autoposter",
       {elsewhere.Abs("group"), 0770}},
  };
  for (const auto& [link, target] : links) {
    std::filesystem::create_directories(target.first);
    chmod(target.first.c_str(), target.second);
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    std::filesystem::create_directory_symlink(target.first, link);
  }
  WebKitHarness page;
  const WebContextSetup& setup = ConfigureWebContext();
  for (const auto& [link, target] : links) {
    SCOPED_TRACE(link);
    struct stat st{};
    ASSERT_EQ(stat(target.first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, target.second);
  }
  EXPECT_EQ(setup.sharedFolders.size(), 2u);
  // The login lasts for the run: no cookie file in the shared folder.
  EXPECT_TRUE(setup.cookieFile.empty());
  Site site;
  LocalServer server(site.Path());
  page.Browser().Navigate(server.Url("/cookie"));
  ASSERT_TRUE(page.WaitForCompletions(1));
  EXPECT_FALSE(std::filesystem::exists(elsewhere.Abs("tmp") + "/cookies.sqlite"));
}

// The pid namespace of a process, as /proc names it.
std::string PidNamespace(pid_t pid) {
  // If the link cannot be read, for example because the process has ended, the result is an empty
  // string and no exception.
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", ignored)
      .string();
}

std::map<pid_t, pid_t> ParentsOfAllProcesses() {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    // Entries of /proc that are not processes have names that turn into 0 and are skipped.
    const pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The line reads pid, name in brackets, state, parent. The name may hold spaces and brackets
    // itself, so the last closing one is looked for: in "12 (a) b) S 1" the rest from two
    // characters on is "S 1", which gives parent 1. A process that has just ended may leave an
    // empty line and is skipped.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    parents[pid] = parent;
  }
  return parents;
}

std::string ExeOf(pid_t pid) {
  // A process whose program cannot be read gives an empty path, which matches neither name looked
  // for below.
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored).string();
}

TEST(WebProcess, RunsInsideBubblewrapWhereBubblewrapCanStart) {
  if (access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "bubblewrap is not installed";
  WebKitHarness page;
  page.Load("<html><body>sandboxed</body></html>");
  // The setup can be asked about once the first pane exists. Where it settled on no sandbox there
  // is nothing to check, so the test is skipped and does not fail.
  if (!ConfigureWebContext().sandboxed) {
    GTEST_SKIP() << "bubblewrap cannot make its namespaces here: the pane runs unsandboxed";
  }
  const std::map<pid_t, pid_t> parents = ParentsOfAllProcesses();
  int webProcesses = 0;
  for (const auto& [pid, parent] : parents) {
    if (ExeOf(pid).find("WebKitWebProcess") == std::string::npos) continue;
    bool ours = false;
    bool underBubblewrap = false;
    // The walk goes up from the web process through its parents to the top or to one missing from
    // the list. It does not stop at bubblewrap, because this test's own process stands above it
    // and has to be found as well.
    for (pid_t p = parent; p > 1 && parents.count(p) != 0; p = parents.at(p)) {
      if (ExeOf(p) == "/usr/bin/bwrap") underBubblewrap = true;
      if (p == getpid()) ours = true;
    }
    // Web processes started by other programs, or by another test running at the same time, say
    // nothing about this pane.
    if (!ours) continue;
    ++webProcesses;
    EXPECT_TRUE(underBubblewrap) << "web process " << pid << " runs outside bubblewrap";
    // Bubblewrap gives the process a pid namespace of its own, so the two links must name
    // different ones.
    EXPECT_NE(PidNamespace(pid), PidNamespace(getpid()));
  }
  // Without this the test would pass when no web process was found and the loop had checked
  // nothing.
  EXPECT_GE(webProcesses, 1);
}

}  // namespace
