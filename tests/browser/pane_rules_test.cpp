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
//   navigate URL | form URL | link URL | started URL | redirected | committed
//   failed cancelled|quiet|other URL | finished URL STATUS | submission | click | clicked
//   hold-timeout | answer-timeout | idle | stuck | process-ended
// ("click" and "clicked" are the page-model click's before and after.) What the pane does, in
// one line for the whole sequence, each action in the order the events asked for it:
//   load URL, stop, ignore, end-process, complete URL, answer#N STATUS URL / no-answer /
//   not-sent, hold+ / hold- (arm / cancel the hold), watch+ / watch-, idle.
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
      }
    }
    if (out.completion) say("complete " + *out.completion);
    if (out.hold == PaneActions::Timer::kArm) say("hold+");
    if (out.hold == PaneActions::Timer::kCancel) say("hold-");
    if (out.answerWatch == PaneActions::Timer::kArm) say("watch+");
    if (out.answerWatch == PaneActions::Timer::kCancel) say("watch-");
    if (out.openAtIdle) say("idle");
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
      {"opened right after the send: it waits for the server's answer (the lost tweet)",
       {SEND_TO("https://svc.test:8443/post"), "navigate https://svc.test:8443/form",
        "started https://svc.test:8443/post", "redirected", "idle"},
       "watch+ hold+ hold- idle load https://svc.test:8443/form"},
      {"opened between the fill and the send: stopped, and opened after the send; the "
       "stop's cancellation is no answer",
       {"navigate https://a.test/final", "click", "submission", "clicked",
        "failed cancelled https://a.test/final", "form https://svc.test:8443/post",
        "started https://svc.test:8443/post", "committed", "idle"},
       "load https://a.test/final stop watch+ hold+ hold- idle load https://a.test/final"},
      {"a submission that fails lets the address go",
       {SEND_TO("https://svc.test:8443/post"), "navigate https://a.test/next",
        "started https://svc.test:8443/post", "failed other https://svc.test:8443/post", "idle"},
       "watch+ hold+ answer#1 no-answer hold- watch- idle load https://a.test/next"},
      {"a server that never answers holds for 15 s at most, one hold for many submissions",
       {"click", "submission", "clicked", "submission", "navigate https://a.test/next",
        "hold-timeout", "idle"},
       "watch+ hold+ idle load https://a.test/next"},
      {"the page's own submissions in a frame hold nothing back",
       {"form https://a.test/post", "form https://a.test/post", "navigate https://a.test/next"},
       "load https://a.test/next"},
      {"the page's own top-level submission holds until its answer",
       {"form https://a.test/login", "started https://a.test/login", "navigate https://a.test/next",
        "committed", "idle"},
       "hold+ hold- idle load https://a.test/next"},
      {"a process that ends lets the address go",
       {SEND_TO("https://svc.test:8443/post"), "navigate https://a.test/next", "process-ended",
        "idle"},
       "watch+ hold+ answer#1 no-answer hold- watch- idle load https://a.test/next"},
      {"a click that started nothing lets a stopped address go at once",
       {"navigate https://a.test/next", "click", "clicked", "idle"},
       "load https://a.test/next stop watch+ answer#1 not-sent idle load https://a.test/next"},
  });
}

TEST(PaneRules, TheSendGoesOnlyToTheServiceAndNothingOverPlainHttp) {
  RunTable({
      {"to the service over https: allowed",
       {SEND_TO("https://svc.test:8443/compose/tweet")},
       "watch+ hold+"},
      {"the host's name in another case is the same host",
       {SEND_TO("https://SVC.test:8443/compose/tweet")},
       "watch+ hold+"},
      {"another host (also an action rewritten in the submit handler): refused, not sent",
       {SEND_TO("https://evil.test/collect"), "navigate https://svc.test:8443/compose/tweet",
        "started https://svc.test:8443/compose/tweet"},
       "watch+ hold+ ignore answer#1 not-sent hold- load https://svc.test:8443/compose/tweet"},
      {"the service's host over plain http: refused",
       {SEND_TO("http://svc.test:8443/compose/tweet")},
       "watch+ hold+ ignore answer#1 not-sent hold-"},
      {"the service's host on another port: refused",
       {SEND_TO("https://svc.test/compose/tweet")},
       "watch+ hold+ ignore answer#1 not-sent hold-"},
      {"the service's name as user information before another host: refused",
       {SEND_TO("https://svc.test:8443@evil.test/")},
       "watch+ hold+ ignore answer#1 not-sent hold-"},
      {"a submission the page starts after a click that started none: refused until the "
       "watch ends, then it is the page's own",
       {"click", "clicked", "form https://evil.test/a", "answer-timeout",
        "form https://evil.test/b"},
       "watch+ answer#1 not-sent ignore"},
      {"the decision may come before the click's answer",
       {"click", "form https://evil.test/a", "submission", "clicked"},
       "watch+ ignore answer#1 not-sent"},
      {"the user's own submission to another https host: allowed",
       {"form https://login.other.test/session", "started https://login.other.test/session"},
       "hold+"},
      {"the user's own submission over plain http: refused",
       {"form http://login.other.test/session"},
       "ignore"},
      {"after the send's page has arrived, the user's submissions are free again",
       {SEND_TO("https://svc.test:8443/post"), "started https://svc.test:8443/post", "committed",
        "finished https://svc.test:8443/ 200", "form https://login.other.test/session"},
       "watch+ hold+ hold- answer#1 200 https://svc.test:8443/ complete https://svc.test:8443/ "
       "watch-"},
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
            "load http://a.test/ stop watch+ hold+");
}

TEST(PaneRules, EachClickGetsOneAnswer) {
  RunTable({
      {"accepted: the page it led to after redirects, with its status",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet", "redirected", "committed",
        "finished https://svc.test:8443/ 200"},
       "watch+ hold+ hold- answer#1 200 https://svc.test:8443/ complete https://svc.test:8443/ "
       "watch-"},
      {"refused with a status: an answer, though no completion",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet", "committed",
        "finished https://svc.test:8443/compose/tweet 429"},
       "watch+ hold+ hold- answer#1 429 https://svc.test:8443/compose/tweet watch-"},
      {"nothing within the watch: no answer; a late page is no answer, though it still holds "
       "addresses until it has come",
       {SEND_TO("https://svc.test:8443/compose/tweet"), "hold-timeout", "answer-timeout",
        "started https://svc.test:8443/compose/tweet", "committed",
        "finished https://svc.test:8443/ 200"},
       "watch+ hold+ answer#1 no-answer hold+ hold- complete https://svc.test:8443/"},
      {"the send control started nothing", {"click", "clicked"}, "watch+ answer#1 not-sent"},
      {"a second click before the first one's answer",
       {SEND_TO("https://svc.test:8443/compose/tweet"), "click", "clicked"},
       "watch+ hold+ answer#1 no-answer watch+ answer#2 not-sent"},
      {"a page that is no answer of the service's is taken as it came",
       {SEND_TO("https://svc.test:8443/compose/tweet"),
        "started https://svc.test:8443/compose/tweet", "redirected", "committed",
        "finished https://svc.test:8443/nowhere 404"},
       "watch+ hold+ hold- answer#1 404 https://svc.test:8443/nowhere watch-"},
      {"an address loaded meanwhile is not the submission's page",
       {"click", "submission", "clicked", "form https://svc.test:8443/compose/tweet",
        "hold-timeout", "navigate https://a.test/", "started https://a.test/", "committed",
        "finished https://a.test/ 200"},
       "watch+ hold+ load https://a.test/ complete https://a.test/"},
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
