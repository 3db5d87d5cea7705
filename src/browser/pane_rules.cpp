#include "browser/pane_rules.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

bool OverPlainHttp(const std::string& url) { return StartsWithNoCase(url, "http:"); }

}  // namespace

PaneRules::PaneRules(std::string serviceHost) : serviceHost_(Lower(std::move(serviceHost))) {}

void PaneRules::SetServiceHost(std::string serviceHost) {
  serviceHost_ = Lower(std::move(serviceHost));
}

std::string PaneRules::OverHttps(const std::string& url) {
  if (!OverPlainHttp(url)) return url;
  return "https:" + url.substr(5);
}

bool PaneRules::ServiceTarget(const std::string& url) const {
  constexpr std::size_t kScheme = 8;  // "https://"
  if (!StartsWithNoCase(url, "https://")) return false;
  const std::size_t end = url.find_first_of("/?#", kScheme);
  std::string authority = url.substr(kScheme, end == std::string::npos ? end : end - kScheme);
  // "https://service@elsewhere/" goes to elsewhere.
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  return Lower(authority) == serviceHost_;
}

PaneActions PaneRules::NavigateAsked(const std::string& url) {
  PaneActions out;
  Open(Restricted() ? OverHttps(url) : url, out);
  return out;
}

void PaneRules::Open(const std::string& url, PaneActions& out) {
  if (submitting_) {
    deferred_ = url;
    return;
  }
  // The same address still on its way: opening it again would cancel it, and a page slower
  // than the posting interval would never arrive.
  if (underWay_ && *underWay_ == url) return;
  opening_ = url;
  underWay_ = url;
  underWayStarted_ = false;
  out.load = url;
  out.loadWatch = PaneActions::Timer::kArm;
}

bool PaneRules::JudgesClickSubmission() const {
  return click_ == ClickPhase::kClicking || click_ == ClickPhase::kSettling ||
         click_ == ClickPhase::kSubmitEventSeen;
}

PaneActions PaneRules::ClickSubmissionDecision(const std::string& url) {
  PaneActions out;
  if (Restricted() && !ServiceTarget(url)) {
    out.ignore = true;
    if (click_ == ClickPhase::kClicking) clickRefused_ = true;
    // The click's submission never leaves: nothing is on its way, nothing holds.
    Answer(SubmissionAnswer::Kind::kNotSent, out);
    SubmissionSettled(out);
    return out;
  }
  click_ = ClickPhase::kOnItsWay;
  submissionRequest_ = url;
  HoldAddresses(out, true);
  return out;
}

PaneActions PaneRules::NavigationDecision(Navigation kind, const std::string& url,
                                          int redirectStatus) {
  const bool redirect = redirectStatus >= 0;
  const bool answerLoading = click_ == ClickPhase::kLoading;
  if (kind == Navigation::kFormSubmission && !redirect && JudgesClickSubmission()) {
    return ClickSubmissionDecision(url);
  }
  if (Restricted() && kind == Navigation::kFormSubmission) {
    // A redirect that resends the click's form goes where the form itself may go.
    if (answerLoading && redirect && !ServiceTarget(url)) {
      PaneActions out;
      out.ignore = true;
      Answer(SubmissionAnswer::Kind::kNotFollowed, out, redirectStatus, url);
      SubmissionSettled(out);
      return out;
    }
  }
  PaneActions out;
  if (Restricted() && OverPlainHttp(url)) {
    out.ignore = true;
    if (answerLoading && redirect) {
      Answer(SubmissionAnswer::Kind::kNotFollowed, out, redirectStatus, url);
      SubmissionSettled(out);
    }
    return out;
  }
  // The decision does not tell frames apart: a submission holds addresses once the
  // top-level load of its request starts.
  if (kind == Navigation::kFormSubmission && !redirect) submissionRequest_ = url;
  return out;
}

PaneActions PaneRules::ResponseArrived(const std::string& url, int status) {
  // The service has answered: the tick held meanwhile may now replace the page.
  PaneActions out;
  if (click_ == ClickPhase::kLoading) {
    Answer(SubmissionAnswer::Kind::kAnswered, out, status, url);
    SubmissionSettled(out);
  }
  return out;
}

PaneActions PaneRules::LoadStarted(const std::string& url) {
  PaneActions out;
  loadFailed_ = false;
  // The top-level load that follows the click's allowed submission is its load: the engine
  // may name it by the page it leaves until the answer's address is known.
  if (click_ == ClickPhase::kOnItsWay) {
    click_ = ClickPhase::kLoading;
    HoldAddresses(out, true);
  } else if (!submissionRequest_.empty() && url == submissionRequest_) {
    HoldAddresses(out, false);
  }
  submissionRequest_.clear();
  if (underWay_ && *underWay_ == url && !underWayStarted_) {
    underWayStarted_ = true;
  } else if (underWay_) {
    // Another load has replaced the one the program opened.
    underWay_.reset();
    out.loadWatch = PaneActions::Timer::kCancel;
  }
  if (initialLoad_) {
    initialLoad_ = false;
    if (url.empty() || url == "about:blank") {
      loadCounts_ = false;
      return out;
    }
  }
  const bool errorPage = !errorPageFor_.empty() && url == errorPageFor_;
  errorPageFor_.clear();
  loadCounts_ = !errorPage;
  return out;
}

PaneActions PaneRules::LoadRedirected() {
  // A redirect is no answer yet: the page it leads to may still be refused or fail, and
  // the hold lasts until that page begins to arrive.
  return {};
}

PaneActions PaneRules::LoadCommitted() {
  PaneActions out;
  opening_.reset();
  // The engine told of no response before the page committed: the page itself answers.
  if (!holdIsClicks_) SubmissionSettled(out);
  return out;
}

void PaneRules::LoadEnded(PaneActions& out) {
  // Before its load has started, the end that comes is the end of the load it replaced.
  if (!underWay_ || !underWayStarted_) return;
  underWay_.reset();
  out.loadWatch = PaneActions::Timer::kCancel;
}

PaneActions PaneRules::LoadFailed(Failure kind, const std::string& url) {
  PaneActions out;
  loadFailed_ = true;
  opening_.reset();
  LoadEnded(out);
  if (kind == Failure::kCancelled && !stoppedForClick_.empty() && url == stoppedForClick_) {
    stoppedForClick_.clear();
    return out;
  }
  if (click_ == ClickPhase::kLoading) Answer(SubmissionAnswer::Kind::kNoAnswer, out);
  SubmissionSettled(out);
  if (kind == Failure::kOther) errorPageFor_ = url;
  return out;
}

PaneActions PaneRules::LoadFinished(const std::string& url, int status) {
  PaneActions out;
  LoadEnded(out);
  if (click_ == ClickPhase::kLoading) {
    Answer(SubmissionAnswer::Kind::kAnswered, out, status, url);
    SubmissionSettled(out);
  }
  const bool counts = loadCounts_ && !loadFailed_ && status < 400;
  loadCounts_ = false;
  if (counts) out.completion = url;
  return out;
}

PaneActions PaneRules::SubmissionStarted() {
  PaneActions out;
  if (click_ != ClickPhase::kClicking) return out;
  // Refused before the page told of it: nothing is on its way.
  if (clickRefused_) return out;
  submitEvent_ = true;
  HoldAddresses(out, true);
  return out;
}

void PaneRules::HoldAddresses(PaneActions& out, bool forClick) {
  if (forClick) holdIsClicks_ = true;
  if (submitting_) return;
  submitting_ = true;
  // The click's submission holds until its answer, which its own watch bounds. A server
  // that never answers any other, or a page that submits again and again, must not hold
  // the pane for ever: that hold ends kHoldSeconds after it began, however many
  // submissions follow.
  if (!forClick) out.hold = PaneActions::Timer::kArm;
}

void PaneRules::SubmissionSettled(PaneActions& out) {
  if (!submitting_) return;
  submitting_ = false;
  if (!holdIsClicks_) out.hold = PaneActions::Timer::kCancel;
  holdIsClicks_ = false;
  // Not from inside the engine's own signal: the address is opened once it has returned.
  if (deferred_) out.openAtIdle = true;
}

PaneActions PaneRules::BeforeClick() {
  PaneActions out;
  // A click before the last one's answer came: that one gets none now.
  if (awaited_ != 0) Answer(SubmissionAnswer::Kind::kNoAnswer, out);
  awaited_ = ++clicks_;
  click_ = ClickPhase::kClicking;
  submitEvent_ = false;
  clickRefused_ = false;
  out.answerWatch = PaneActions::Timer::kArm;
  // The engine drops a form submission that a load of its own is about to replace, so the
  // tweet would be lost while the index goes on: the load waits for the click instead.
  if (opening_) {
    stoppedForClick_ = *opening_;
    deferred_ = std::exchange(opening_, std::nullopt);
    underWay_.reset();
    out.stop = true;
    out.loadWatch = PaneActions::Timer::kCancel;
  }
  return out;
}

PaneActions PaneRules::AfterClick() {
  PaneActions out;
  if (click_ == ClickPhase::kClicking) {
    if (submitEvent_) {
      // Its navigation is asked for soon, whatever the page runs first.
      click_ = ClickPhase::kSubmitEventSeen;
    } else {
      // A handler of the click may still submit a form from script once it has returned.
      click_ = ClickPhase::kSettling;
      out.settleClick = true;
    }
  }
  // A submission the click started holds the address until the server has answered.
  if (deferred_ && !submitting_) out.openAtIdle = true;
  return out;
}

PaneActions PaneRules::ClickSettled() {
  PaneActions out;
  if (click_ == ClickPhase::kSettling) Answer(SubmissionAnswer::Kind::kNotSent, out);
  return out;
}

PaneActions PaneRules::HoldTimedOut() {
  PaneActions out;
  if (!holdIsClicks_) SubmissionSettled(out);
  out.hold = PaneActions::Timer::kKeep;
  return out;
}

PaneActions PaneRules::AnswerTimedOut() {
  PaneActions out;
  const bool clicksHold = holdIsClicks_;
  if (awaited_ != 0) Answer(SubmissionAnswer::Kind::kNoAnswer, out);
  // The watch has ended by itself.
  out.answerWatch = PaneActions::Timer::kKeep;
  // The click's submission no longer holds what the program opens; a submission the page
  // makes from now on is the page's own, and holds as such.
  if (clicksHold) SubmissionSettled(out);
  return out;
}

PaneActions PaneRules::LoadTimedOut() {
  // Given up on: the next open of that address loads it afresh.
  underWay_.reset();
  return {};
}

PaneActions PaneRules::OpenDeferred() {
  PaneActions out;
  if (std::optional<std::string> url = std::exchange(deferred_, std::nullopt)) Open(*url, out);
  return out;
}

PaneActions PaneRules::PageStoppedAnswering() {
  PaneActions out;
  out.endWebProcess = true;
  return out;
}

PaneActions PaneRules::WebProcessEnded() {
  // The page has gone with its process: no completion comes for it, no submission is on
  // its way, and the next address opened starts a fresh process.
  PaneActions out;
  loadCounts_ = false;
  errorPageFor_.clear();
  opening_.reset();
  underWayStarted_ = true;
  LoadEnded(out);
  if (awaited_ != 0) Answer(SubmissionAnswer::Kind::kNoAnswer, out);
  SubmissionSettled(out);
  return out;
}

void PaneRules::Answer(SubmissionAnswer::Kind kind, PaneActions& out, int status,
                       const std::string& url) {
  out.answer = SubmissionAnswer{awaited_, kind, status, url};
  awaited_ = 0;
  click_ = ClickPhase::kNone;
  out.answerWatch = PaneActions::Timer::kCancel;
}
