// The browser pane's rules without the engine: tables of the engine's event sequences and
// what the pane does after each, among them every sequence the real engine's suites ran into.
#include "browser/pane_rules.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kService = "svc.test:8443";

// One event a line, as the peer would feed it:
//   navigate URL | form URL | link URL | form-redirect URL STATUS | link-redirect URL STATUS
//   started URL | redirected | response URL STATUS | committed
//   failed cancelled|quiet|other URL | finished URL STATUS | submission | click | clicked
//   settled | hold-timeout | answer-timeout | load-timeout | idle | stuck | process-ended
// ("click" and "clicked" are the page-model click's before and after, "settled" the page's
// run of what the click scheduled.) What the pane does, in one line for the whole sequence,
// each action in the order the events asked for it:
//   load URL, stop, ignore, end-process, complete URL, answer#N STATUS URL / no-answer /
//   not-sent / not-followed STATUS URL, hold+ / hold- (arm / cancel the hold), watch+ /
//   watch-, idle, settle; the load watch is not shown.
std::string Replay(PaneRules& rules, const std::vector<std::string>& events) {
  std::ostringstream trace;
  const auto say = [&](const std::string& text) {
    trace << (trace.tellp() > 0 ? " " : "") << text;
  };
  for (const std::string& event : events) {
    std::istringstream words(event);
    std::string what, a, b;
    words >> what >> a >> b;
    PaneActions out;
    if (what == "navigate")
      out = rules.NavigateAsked(a);
    else if (what == "form")
      out = rules.NavigationDecision(PaneRules::Navigation::kFormSubmission, a);
    else if (what == "link")
      out = rules.NavigationDecision(PaneRules::Navigation::kOther, a);
    else if (what == "form-redirect")
      out = rules.NavigationDecision(PaneRules::Navigation::kFormSubmission, a, std::stoi(b));
    else if (what == "link-redirect")
      out = rules.NavigationDecision(PaneRules::Navigation::kOther, a, std::stoi(b));
    else if (what == "response")
      out = rules.ResponseArrived(a, std::stoi(b));
    else if (what == "settled")
      out = rules.ClickSettled();
    else if (what == "load-timeout")
      out = rules.LoadTimedOut();
    else if (what == "started")
      out = rules.LoadStarted(a);
    else if (what == "redirected")
      out = rules.LoadRedirected();
    else if (what == "committed")
      out = rules.LoadCommitted();
    else if (what == "failed") {
      const PaneRules::Failure kind = a == "cancelled" ? PaneRules::Failure::kCancelled
                                      : a == "quiet"   ? PaneRules::Failure::kQuiet
                                                       : PaneRules::Failure::kOther;
      out = rules.LoadFailed(kind, b);
    } else if (what == "finished")
      out = rules.LoadFinished(a, std::stoi(b));
    else if (what == "submission")
      out = rules.SubmissionStarted();
    else if (what == "click")
      out = rules.BeforeClick();
    else if (what == "clicked")
      out = rules.AfterClick();
    else if (what == "hold-timeout")
      out = rules.HoldTimedOut();
    else if (what == "answer-timeout")
      out = rules.AnswerTimedOut();
    else if (what == "idle")
      out = rules.OpenDeferred();
    else if (what == "stuck")
      out = rules.PageStoppedAnswering();
    else if (what == "process-ended")
      out = rules.WebProcessEnded();
    else
      ADD_FAILURE() << "no such event: " << event;
    if (out.stop) say("stop");
    if (out.ignore) say("ignore");
    if (out.endWebProcess) say("end-process");
    if (out.answer) {
      const SubmissionAnswer& answer = *out.answer;
      const std::string n = "answer#" + std::to_string(answer.click);
      switch (answer.kind) {
        case SubmissionAnswer::Kind::kAnswered:
          say(n + " " + std::to_string(answer.status) + " " + answer.url);
          break;
        case SubmissionAnswer::Kind::kNoAnswer:
          say(n + " no-answer");
          break;
        case SubmissionAnswer::Kind::kNotSent:
          say(n + " not-sent");
          break;
        case SubmissionAnswer::Kind::kNotFollowed:
          say(n + " not-followed " + std::to_string(answer.status) + " " + answer.url);
          break;
      }
    }
    if (out.completion) say("complete " + *out.completion);
    if (out.hold == PaneActions::Timer::kArm) say("hold+");
    if (out.hold == PaneActions::Timer::kCancel) say("hold-");
    if (out.answerWatch == PaneActions::Timer::kArm) say("watch+");
    if (out.answerWatch == PaneActions::Timer::kCancel) say("watch-");
    if (out.openAtIdle) say("idle");
    if (out.settleClick) say("settle");
    if (out.load) say("load " + *out.load);
  }
  return trace.str();
}

struct Case {
  const char* what;
  std::vector<std::string> events;
  const char* does;
};

// A page-model click that submits to the service, as the posting step's send does.
#define SEND_TO(url) "click", "submission", "clicked", "form " url

void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaneRules rules(kService);
    // Past the new view's blank document, unless the case is about it.
    if (c.events.empty() || c.events[0] != "started about:blank") {
      Replay(rules, {"started about:blank", "committed", "finished about:blank 200"});
    }
    EXPECT_EQ(Replay(rules, c.events), c.does);
  }
}

TEST(PaneRules, WhichLoadsComplete) {
  RunTable({
      {"the new view's blank document",
       {"started about:blank", "committed", "finished about:blank 200"},
       ""},
      {"a page (its frames never reach the rules)",
       {"navigate https://a.test/frames.html", "started https://a.test/frames.html", "committed",
        "finished https://a.test/frames.html 200"},
       "load https://a.test/frames.html complete https://a.test/frames.html"},
      {"a redirect completes at the final address",
       {"started https://a.test/redirect", "redirected", "committed",
        "finished https://a.test/final.html 200"},
       "complete https://a.test/final.html"},
      {"an error status is the site's refusal, not its page",
       {"started https://a.test/404", "committed", "finished https://a.test/404 404",
        "started https://a.test/429", "committed", "finished https://a.test/429 429",
        "started https://a.test/503", "committed", "finished https://a.test/503 503",
        "started https://a.test/ok", "committed", "finished https://a.test/ok 200"},
       "complete https://a.test/ok"},
      {"a failed load and the error page at the failed address, then the next page",
       {"started https://a.test/x", "failed other https://a.test/x", "finished https://a.test/x 0",
        "started https://a.test/x", "committed", "finished https://a.test/x 0",
        "started https://a.test/final.html", "committed", "finished https://a.test/final.html 200"},
       "complete https://a.test/final.html"},
      {"a quiet failure has no error page either: the same address loaded again completes",
       {"started https://a.test/x", "failed quiet https://a.test/x", "started https://a.test/x",
        "committed", "finished https://a.test/x 200"},
       "complete https://a.test/x"},
      {"a cancelled load has no error page: the same address loaded again completes",
       {"started https://a.test/x", "failed cancelled https://a.test/x", "started https://a.test/x",
        "committed", "finished https://a.test/x 200"},
       "complete https://a.test/x"},
      {"the page goes with its web process: the load under way never completes",
       {"started https://a.test/x", "committed", "process-ended", "finished https://a.test/x 200",
        "started https://a.test/y", "committed", "finished https://a.test/y 200"},
       "complete https://a.test/y"},
      {"a page whose scripts stop answering has its process ended", {"stuck"}, "end-process"},
  });
}

TEST(PaneRules, AnAddressWaitsForTheSubmissionOnItsWay) {
  RunTable({
      {"opened right after the send: it waits for the service's answer (the lost tweet)",
       {SEND_TO("https://svc.test:8443/post"), "navigate https://svc.test:8443/form",
        "started https://svc.test:8443/post", "redirected", "idle",
        "response https://svc.test:8443/ 200", "idle"},
       "watch+ answer#1 200 https://svc.test:8443/ watch- idle load https://svc.test:8443/form"},
      {"a late answer: the tick held over the redirect until the page it leads to answers",
       {SEND_TO("https://svc.test:8443/post"), "started https://svc.test:8443/post",
        "navigate https://svc.test:8443/compose/tweet", "hold-timeout", "redirected",
        "link-redirect https://svc.test:8443/ 303", "response https://svc.test:8443/ 200", "idle"},
       "watch+ answer#1 200 https://svc.test:8443/ watch- idle load "
       "https://svc.test:8443/compose/tweet"},
      {"opened between the fill and the send: stopped, and opened after the send; the "
       "stop's cancellation is no answer",
       {"navigate https://a.test/final", "click", "submission", "clicked",
        "failed cancelled https://a.test/final", "form https://svc.test:8443/post",
        "started https://svc.test:8443/post", "response https://svc.test:8443/post 200", "idle"},
       "load https://a.test/final stop watch+ answer#1 200 https://svc.test:8443/post watch- idle "
       "load https://a.test/final"},
      {"a submission that fails lets the address go",
       {SEND_TO("https://svc.test:8443/post"), "navigate https://a.test/next",
        "started https://svc.test:8443/post", "failed other https://svc.test:8443/post", "idle"},
       "watch+ answer#1 no-answer watch- idle load https://a.test/next"},
      {"a service that never answers holds the address for the answer's watch, no longer",
       {SEND_TO("https://svc.test:8443/post"), "started https://svc.test:8443/post",
        "navigate https://a.test/next", "hold-timeout", "answer-timeout", "idle"},
       "watch+ answer#1 no-answer idle load https://a.test/next"},
      {"another submission holds for 15 s at most, one hold for many submissions",
       {"form https://a.test/login", "started https://a.test/login", "form https://a.test/login",
        "started https://a.test/login", "navigate https://a.test/next", "hold-timeout", "idle"},
       "hold+ idle load https://a.test/next"},
      {"the page's own submissions in a frame hold nothing back",
       {"form https://a.test/post", "form https://a.test/post", "navigate https://a.test/next"},
       "load https://a.test/next"},
      {"the page's own top-level submission holds until its page begins to arrive, redirects "
       "and all",
       {"form https://a.test/login", "started https://a.test/login", "navigate https://a.test/next",
        "redirected", "committed", "idle"},
       "hold+ hold- idle load https://a.test/next"},
      {"a process that ends lets the address go",
       {SEND_TO("https://svc.test:8443/post"), "navigate https://a.test/next", "process-ended",
        "idle"},
       "watch+ answer#1 no-answer watch- idle load https://a.test/next"},
      {"a click that started nothing lets a stopped address go at once",
       {"navigate https://a.test/next", "click", "clicked", "idle", "settled"},
       "load https://a.test/next stop watch+ idle settle load https://a.test/next answer#1 "
       "not-sent watch-"},
  });
}

TEST(PaneRules, ASlowPageIsNotCutShortByTheNextTick) {
  RunTable({
      {"a tick during the compose page's load lets it go on; its completion is reported",
       {"navigate https://svc.test:8443/compose/tweet",
        "started https://svc.test:8443/compose/tweet",
        "navigate https://svc.test:8443/compose/tweet", "committed",
        "navigate https://svc.test:8443/compose/tweet",
        "finished https://svc.test:8443/compose/tweet 200"},
       "load https://svc.test:8443/compose/tweet complete https://svc.test:8443/compose/tweet"},
      {"once it has finished, the next tick opens it again",
       {"navigate https://svc.test:8443/compose/tweet",
        "started https://svc.test:8443/compose/tweet", "committed",
        "finished https://svc.test:8443/compose/tweet 200",
        "navigate https://svc.test:8443/compose/tweet"},
       "load https://svc.test:8443/compose/tweet complete https://svc.test:8443/compose/tweet "
       "load https://svc.test:8443/compose/tweet"},
      {"a load that never finishes is given up after its watch: the next tick starts afresh",
       {"navigate https://svc.test:8443/compose/tweet",
        "started https://svc.test:8443/compose/tweet", "committed", "load-timeout",
        "navigate https://svc.test:8443/compose/tweet"},
       "load https://svc.test:8443/compose/tweet load https://svc.test:8443/compose/tweet"},
      {"another address is opened at once, as before",
       {"navigate https://svc.test:8443/compose/tweet",
        "started https://svc.test:8443/compose/tweet", "navigate https://svc.test:8443/"},
       "load https://svc.test:8443/compose/tweet load https://svc.test:8443/"},
      {"the end of the load it replaced is not its end",
       {"started https://svc.test:8443/", "committed",
        "navigate https://svc.test:8443/compose/tweet", "failed cancelled https://svc.test:8443/",
        "started https://svc.test:8443/compose/tweet", "committed",
        "navigate https://svc.test:8443/compose/tweet"},
       "load https://svc.test:8443/compose/tweet"},
      {"a failed load is no load under way",
       {"navigate https://svc.test:8443/compose/tweet",
        "started https://svc.test:8443/compose/tweet",
        "failed other https://svc.test:8443/compose/tweet",
        "navigate https://svc.test:8443/compose/tweet"},
       "load https://svc.test:8443/compose/tweet load https://svc.test:8443/compose/tweet"},
      {"a page that the user opened meanwhile is no load of the program's",
       {"navigate https://svc.test:8443/compose/tweet",
        "started https://svc.test:8443/compose/tweet", "started https://svc.test:8443/other",
        "navigate https://svc.test:8443/compose/tweet"},
       "load https://svc.test:8443/compose/tweet load https://svc.test:8443/compose/tweet"},
  });
}

TEST(PaneRules, TheSendGoesOnlyToTheServiceAndNothingOverPlainHttp) {
  RunTable({
      {"to the service over https: allowed",
       {SEND_TO("https://svc.test:8443/compose/tweet")},
       "watch+"},
      {"the host's name in another case is the same host",
       {SEND_TO("https://SVC.test:8443/compose/tweet")},
       "watch+"},
      {"another host (also an action rewritten in the submit handler): refused, not sent",
       {SEND_TO("https://evil.test/collect"), "navigate https://svc.test:8443/compose/tweet",
        "started https://svc.test:8443/compose/tweet"},
       "watch+ ignore answer#1 not-sent watch- load https://svc.test:8443/compose/tweet"},
      {"the service's host over plain http: refused",
       {SEND_TO("http://svc.test:8443/compose/tweet")},
       "watch+ ignore answer#1 not-sent watch-"},
      {"the service's host on another port: refused",
       {SEND_TO("https://svc.test/compose/tweet")},
       "watch+ ignore answer#1 not-sent watch-"},
      {"the service's name as user information before another host: refused",
       {SEND_TO("https://svc.test:8443@evil.test/")},
       "watch+ ignore answer#1 not-sent watch-"},
      {"a host that only begins or ends with the service's: refused",
       {SEND_TO("https://svc.test:8443.evil.test/")},
       "watch+ ignore answer#1 not-sent watch-"},
      {"... with the service's name as its first label",
       {SEND_TO("https://svc.test.evil.test:8443/")},
       "watch+ ignore answer#1 not-sent watch-"},
      {"... or a port that only begins with the service's",
       {SEND_TO("https://svc.test:84430/")},
       "watch+ ignore answer#1 not-sent watch-"},
      {"... or a name that ends with the service's",
       {SEND_TO("https://evilsvc.test:8443/")},
       "watch+ ignore answer#1 not-sent watch-"},
      {"once the click's submission was refused, another in the same click is the page's own",
       {"click", "form https://evil.test/a", "form https://login.other.test/x", "clicked",
        "settled"},
       "watch+ ignore answer#1 not-sent watch-"},
      {"a script submission that the click's handler scheduled: the click's, refused",
       {"click", "clicked", "form https://evil.test/a", "settled"},
       "watch+ settle ignore answer#1 not-sent watch-"},
      {"a script submission of the click's handler to the service: sent, and answered",
       {"click", "clicked", "form https://svc.test:8443/compose/tweet", "settled",
        "started https://svc.test:8443/compose/tweet", "response https://svc.test:8443/ 200"},
       "watch+ settle answer#1 200 https://svc.test:8443/ watch-"},
      {"once the click has settled with nothing sent, the next submission is the user's",
       {"click", "clicked", "settled", "form https://login.other.test/session"},
       "watch+ settle answer#1 not-sent watch-"},
      {"the decision may come before the click's answer",
       {"click", "form https://evil.test/a", "submission", "clicked"},
       "watch+ ignore answer#1 not-sent watch-"},
      {"a submit event's navigation is the click's however late it comes",
       {"click", "submission", "clicked", "settled", "form https://evil.test/a"},
       "watch+ ignore answer#1 not-sent watch-"},
      {"the user's own submission to another https host: allowed",
       {"form https://login.other.test/session", "started https://login.other.test/session"},
       "hold+"},
      {"the user's own submission over plain http: refused",
       {"form http://login.other.test/session"},
       "ignore"},
      {"after the send's answer has come, the page's and the user's submissions are free",
       {SEND_TO("https://svc.test:8443/post"), "started https://svc.test:8443/post",
        "response https://svc.test:8443/ 200", "committed", "finished https://svc.test:8443/ 200",
        "form https://login.other.test/session"},
       "watch+ answer#1 200 https://svc.test:8443/ watch- complete https://svc.test:8443/"},
      {"a page's link or redirect to plain http: refused",
       {"link http://a.test/page", "link https://a.test/page"},
       "ignore"},
      {"an http address the program opens goes over https",
       {"navigate http://svc.test:8443/", "navigate HTTP://a.test/x", "navigate a.test"},
       "load https://svc.test:8443/ load https://a.test/x load a.test"},
  });
}

TEST(PaneRules, APaneNotToldTheServicesHostRestrictsNothing) {
  PaneRules rules;
  EXPECT_EQ(Replay(rules, {"navigate http://a.test/", "click", "submission", "clicked",
                           "form http://a.test/post", "link http://a.test/next"}),
            "load http://a.test/ stop watch+");
}

TEST(PaneRules, EachClickGetsOneAnswer) {
  RunTable({
      {"accepted: the page it led to after redirects, with its status",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet", "redirected",
        "response https://svc.test:8443/ 200", "committed", "finished https://svc.test:8443/ 200"},
       "watch+ answer#1 200 https://svc.test:8443/ watch- complete https://svc.test:8443/"},
      {"refused with a status: an answer, though no completion",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet",
        "response https://svc.test:8443/compose/tweet 429", "committed",
        "finished https://svc.test:8443/compose/tweet 429"},
       "watch+ answer#1 429 https://svc.test:8443/compose/tweet watch-"},
      {"no content: 204 at the send's own address, and the page stays",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet",
        "response https://svc.test:8443/compose/tweet 204",
        "failed quiet https://svc.test:8443/compose/tweet"},
       "watch+ answer#1 204 https://svc.test:8443/compose/tweet watch-"},
      {"without a response from the engine, the page that finished answers",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet", "committed",
        "finished https://svc.test:8443/ 200"},
       "watch+ answer#1 200 https://svc.test:8443/ complete https://svc.test:8443/ watch-"},
      {"a redirect to another https host is followed: that host's page is the answer",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet", "link-redirect https://other.test/ 303",
        "redirected", "response https://other.test/ 200"},
       "watch+ answer#1 200 https://other.test/ watch-"},
      {"a redirect to plain http is refused: its status and target, not followed",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet", "link-redirect http://svc.test:8443/ 303",
        "failed quiet http://svc.test:8443/"},
       "watch+ ignore answer#1 not-followed 303 http://svc.test:8443/ watch-"},
      {"a redirect that resends the form to another host is refused, not followed",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet", "form-redirect https://evil.test/t 307",
        "failed cancelled https://evil.test/t"},
       "watch+ ignore answer#1 not-followed 307 https://evil.test/t watch-"},
      {"a redirect that resends the form to the service is followed",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet",
        "form-redirect https://svc.test:8443/compose/tweet2 308",
        "response https://svc.test:8443/ 200"},
       "watch+ answer#1 200 https://svc.test:8443/ watch-"},
      {"nothing within the watch: no answer; a late page is no answer, though it holds as any "
       "submission does until it has come",
       {SEND_TO("https://svc.test:8443/compose/tweet"), "hold-timeout", "answer-timeout",
        "started https://svc.test:8443/compose/tweet", "committed",
        "finished https://svc.test:8443/ 200"},
       "watch+ answer#1 no-answer hold+ hold- complete https://svc.test:8443/"},
      {"the send control started nothing",
       {"click", "clicked", "settled"},
       "watch+ settle answer#1 not-sent watch-"},
      {"a second click before the first one's answer",
       {SEND_TO("https://svc.test:8443/compose/tweet"), "click", "clicked", "settled"},
       "watch+ answer#1 no-answer watch+ settle answer#2 not-sent watch-"},
      {"a page that is no answer of the service's is taken as it came",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet", "redirected",
        "response https://svc.test:8443/nowhere 404", "committed",
        "finished https://svc.test:8443/nowhere 404"},
       "watch+ answer#1 404 https://svc.test:8443/nowhere watch-"},
      {"an address loaded after the watch is not the submission's page",
       {"click", "submission", "clicked", "form https://svc.test:8443/compose/tweet",
        "answer-timeout", "navigate https://a.test/", "started https://a.test/",
        "response https://a.test/ 200", "committed", "finished https://a.test/ 200"},
       "watch+ answer#1 no-answer load https://a.test/ complete https://a.test/"},
  });
}

TEST(PaneRules, TheLastClickIsCounted) {
  PaneRules rules(kService);
  EXPECT_EQ(rules.LastClick(), 0u);
  rules.BeforeClick();
  rules.AfterClick();
  rules.BeforeClick();
  EXPECT_EQ(rules.LastClick(), 2u);
}

}  // namespace
