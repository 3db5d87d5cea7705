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
  if (hold_ != Hold::kNone) {
    deferred_ = url;
    return;
  }
  // The same address still on its way: opening it again would cancel it, and a page slower
  // than the posting interval would never arrive.
  if (opened_ && opened_->url == url) return;
  opened_ = ProgramLoad{url};
  out.load = url;
  out.loadWatch = PaneActions::Timer::kArm;
}

bool PaneRules::Awaiting() const {
  return click_ != ClickPhase::kNone && click_ != ClickPhase::kClickingRefused;
}

bool PaneRules::JudgesClickSubmission() const {
  // Once the click's submission was refused, a later one in the same click is the page's.
  return click_ == ClickPhase::kClicking || click_ == ClickPhase::kClickingSubmitted ||
         click_ == ClickPhase::kSettling || click_ == ClickPhase::kSubmitEventSeen;
}

PaneActions PaneRules::ClickSubmissionDecision(const std::string& url) {
  PaneActions out;
  if (Restricted() && !ServiceTarget(url)) {
    out.ignore = true;
    const bool clicking =
        click_ == ClickPhase::kClicking || click_ == ClickPhase::kClickingSubmitted;
    // The click's submission never leaves: nothing is on its way, nothing holds.
    Answer(SubmissionAnswer::Kind::kNotSent, out);
    SubmissionSettled(out);
    // The page may still tell of the submit event: it starts nothing.
    if (clicking) click_ = ClickPhase::kClickingRefused;
    return out;
  }
  click_ = ClickPhase::kOnItsWay;
  submissionRequest_ = url;
  HoldAddresses(out, Hold::kClick);
  return out;
}

PaneActions PaneRules::NavigationDecision(Navigation kind, const std::string& url,
                                          int redirectStatus) {
  const bool redirect = redirectStatus >= 0;
  const bool answerLoading = click_ == ClickPhase::kLoading;
  if (kind == Navigation::kFormSubmission && !redirect && JudgesClickSubmission()) {
    return ClickSubmissionDecision(url);
  }
  PaneActions out;
  // A redirect that resends the click's form goes where the form itself may go; none goes
  // over plain http.
  const bool resendsElsewhere =
      kind == Navigation::kFormSubmission && answerLoading && redirect && !ServiceTarget(url);
  if (Restricted() && (resendsElsewhere || OverPlainHttp(url))) {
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
  // The top-level load that follows the click's allowed submission is its load: the engine
  // may name it by the page it leaves until the answer's address is known.
  if (click_ == ClickPhase::kOnItsWay) {
    click_ = ClickPhase::kLoading;
    HoldAddresses(out, Hold::kClick);
  } else if (!submissionRequest_.empty() && url == submissionRequest_) {
    HoldAddresses(out, Hold::kSubmission);
  }
  submissionRequest_.clear();
  if (opened_ && opened_->phase == ProgramLoad::Phase::kAsked && opened_->url == url) {
    opened_->phase = ProgramLoad::Phase::kStarted;
  } else if (opened_) {
    // Another load has replaced the one the program opened.
    opened_.reset();
    out.loadWatch = PaneActions::Timer::kCancel;
  }
  const bool blank = load_ == LoadPhase::kFirstBlank && (url.empty() || url == "about:blank");
  const bool errorPage = !errorPageFor_.empty() && url == errorPageFor_;
  errorPageFor_.clear();
  load_ = blank || errorPage ? LoadPhase::kNone : LoadPhase::kCounting;
  return out;
}

PaneActions PaneRules::LoadRedirected() {
  // A redirect is no answer yet: the page it leads to may still be refused or fail, and
  // the hold lasts until that page begins to arrive.
  return {};
}

PaneActions PaneRules::LoadCommitted() {
  PaneActions out;
  if (opened_ && opened_->phase == ProgramLoad::Phase::kStarted) {
    opened_->phase = ProgramLoad::Phase::kArrived;
  }
  // The engine told of no response before the page committed: the page itself answers.
  if (hold_ == Hold::kSubmission) SubmissionSettled(out);
  return out;
}

void PaneRules::ProgramLoadEnded(PaneActions& out) {
  // Before its load has started, the end that comes is the end of the load it replaced.
  if (!opened_ || opened_->phase == ProgramLoad::Phase::kAsked) return;
  opened_.reset();
  out.loadWatch = PaneActions::Timer::kCancel;
}

PaneActions PaneRules::LoadFailed(Failure kind, const std::string& url) {
  PaneActions out;
  if (load_ != LoadPhase::kFirstBlank) load_ = LoadPhase::kFailed;
  ProgramLoadEnded(out);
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
  ProgramLoadEnded(out);
  if (click_ == ClickPhase::kLoading) {
    Answer(SubmissionAnswer::Kind::kAnswered, out, status, url);
    SubmissionSettled(out);
  }
  if (load_ == LoadPhase::kCounting && status < 400) out.completion = url;
  if (load_ != LoadPhase::kFirstBlank) load_ = LoadPhase::kNone;
  return out;
}

PaneActions PaneRules::SubmissionStarted() {
  PaneActions out;
  // Refused before the page told of it, or not in a click: nothing is on its way.
  if (click_ != ClickPhase::kClicking) return out;
  click_ = ClickPhase::kClickingSubmitted;
  HoldAddresses(out, Hold::kClick);
  return out;
}

void PaneRules::HoldAddresses(PaneActions& out, Hold hold) {
  // The click's submission holds until its answer, which its own watch bounds. A server
  // that never answers any other, or a page that submits again and again, must not hold
  // the pane for ever: that hold ends kHoldSeconds after it began, however many
  // submissions follow.
  if (hold == Hold::kSubmission && hold_ == Hold::kNone) out.hold = PaneActions::Timer::kArm;
  if (hold == Hold::kClick || hold_ == Hold::kNone) hold_ = hold;
}

void PaneRules::SubmissionSettled(PaneActions& out) {
  if (hold_ == Hold::kNone) return;
  if (hold_ == Hold::kSubmission) out.hold = PaneActions::Timer::kCancel;
  hold_ = Hold::kNone;
  // Not from inside the engine's own signal: the address is opened once it has returned.
  if (deferred_) out.openAtIdle = true;
}

PaneActions PaneRules::BeforeClick() {
  PaneActions out;
  // A click before the last one's answer came: that one gets none now.
  if (Awaiting()) Answer(SubmissionAnswer::Kind::kNoAnswer, out);
  ++clicks_;
  click_ = ClickPhase::kClicking;
  out.answerWatch = PaneActions::Timer::kArm;
  // The engine drops a form submission that a load of its own is about to replace, so the
  // tweet would be lost while the index goes on: the load waits for the click instead.
  if (opened_ && opened_->phase != ProgramLoad::Phase::kArrived) {
    stoppedForClick_ = opened_->url;
    deferred_ = opened_->url;
    opened_.reset();
    out.stop = true;
    out.loadWatch = PaneActions::Timer::kCancel;
  }
  return out;
}

PaneActions PaneRules::AfterClick() {
  PaneActions out;
  if (click_ == ClickPhase::kClickingSubmitted) {
    // Its navigation is asked for soon, whatever the page runs first.
    click_ = ClickPhase::kSubmitEventSeen;
  } else if (click_ == ClickPhase::kClicking) {
    // A handler of the click may still submit a form from script once it has returned.
    click_ = ClickPhase::kSettling;
    out.settleClick = true;
  } else if (click_ == ClickPhase::kClickingRefused) {
    click_ = ClickPhase::kNone;
  }
  // A submission the click started holds the address until the server has answered.
  if (deferred_ && hold_ == Hold::kNone) out.openAtIdle = true;
  return out;
}

PaneActions PaneRules::ClickSettled() {
  PaneActions out;
  if (click_ == ClickPhase::kSettling) Answer(SubmissionAnswer::Kind::kNotSent, out);
  return out;
}

PaneActions PaneRules::HoldTimedOut() {
  // The submission hold's time is up; the click's hold waits for its own watch.
  PaneActions out;
  if (hold_ == Hold::kSubmission) {
    hold_ = Hold::kNone;
    if (deferred_) out.openAtIdle = true;
  }
  return out;
}

PaneActions PaneRules::AnswerTimedOut() {
  PaneActions out;
  if (Awaiting()) Answer(SubmissionAnswer::Kind::kNoAnswer, out);
  // The watch has ended by itself.
  out.answerWatch = PaneActions::Timer::kKeep;
  // The click's submission no longer holds what the program opens; a submission the page
  // makes from now on is the page's own, and holds as such.
  if (hold_ == Hold::kClick) SubmissionSettled(out);
  return out;
}

PaneActions PaneRules::LoadTimedOut() {
  // Given up on: the next open of that address loads it afresh.
  opened_.reset();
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
  if (load_ != LoadPhase::kFirstBlank) load_ = LoadPhase::kNone;
  errorPageFor_.clear();
  if (opened_) {
    opened_.reset();
    out.loadWatch = PaneActions::Timer::kCancel;
  }
  if (Awaiting()) Answer(SubmissionAnswer::Kind::kNoAnswer, out);
  SubmissionSettled(out);
  return out;
}

void PaneRules::Answer(SubmissionAnswer::Kind kind, PaneActions& out, int status,
                       const std::string& url) {
  out.answer = SubmissionAnswer{clicks_, kind, status, url};
  click_ = ClickPhase::kNone;
  out.answerWatch = PaneActions::Timer::kCancel;
}
