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
  opening_ = url;
  out.load = url;
}

PaneActions PaneRules::NavigationDecision(Navigation kind, const std::string& url) {
  PaneActions out;
  if (kind == Navigation::kFormSubmission && targetGuard_ && Restricted()) {
    if (!ServiceTarget(url)) {
      out.ignore = true;
      if (inClick_) clickRefused_ = true;
      // The click's submission never leaves: nothing is on its way, nothing holds.
      if (awaited_ != 0 && !answerRequest_) Answer(SubmissionAnswer::Kind::kNotSent, out);
      SubmissionSettled(out);
      return out;
    }
    if (awaited_ != 0 && !answerRequest_) {
      answerRequest_ = url;
      clickSubmitted_ = true;
    }
  }
  if (Restricted() && OverPlainHttp(url)) {
    out.ignore = true;
    return out;
  }
  // The decision does not tell frames apart: a submission holds addresses once the
  // top-level load of its request starts.
  if (kind == Navigation::kFormSubmission) submissionRequest_ = url;
  return out;
}

PaneActions PaneRules::LoadStarted(const std::string& url) {
  PaneActions out;
  loadFailed_ = false;
  if (!submissionRequest_.empty() && url == submissionRequest_) HoldAddresses(out);
  submissionRequest_.clear();
  if (answerRequest_ && url == *answerRequest_) answerLoading_ = true;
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
  // The server has answered the submission: its redirect has arrived.
  PaneActions out;
  SubmissionSettled(out);
  return out;
}

PaneActions PaneRules::LoadCommitted() {
  PaneActions out;
  opening_.reset();
  if (answerLoading_) targetGuard_ = false;
  SubmissionSettled(out);
  return out;
}

PaneActions PaneRules::LoadFailed(Failure kind, const std::string& url) {
  PaneActions out;
  loadFailed_ = true;
  opening_.reset();
  if (kind == Failure::kCancelled && !stoppedForClick_.empty() && url == stoppedForClick_) {
    stoppedForClick_.clear();
    return out;
  }
  if (answerLoading_) Answer(SubmissionAnswer::Kind::kNoAnswer, out);
  SubmissionSettled(out);
  if (kind == Failure::kOther) errorPageFor_ = url;
  return out;
}

PaneActions PaneRules::LoadFinished(const std::string& url, int status) {
  PaneActions out;
  if (answerLoading_) Answer(SubmissionAnswer::Kind::kAnswered, out, status, url);
  const bool counts = loadCounts_ && !loadFailed_ && status < 400;
  loadCounts_ = false;
  if (counts) out.completion = url;
  return out;
}

PaneActions PaneRules::SubmissionStarted() {
  PaneActions out;
  // Refused before the page told of it: nothing is on its way.
  if (inClick_ && clickRefused_) return out;
  if (inClick_ && awaited_ != 0) clickSubmitted_ = true;
  HoldAddresses(out);
  return out;
}

void PaneRules::HoldAddresses(PaneActions& out) {
  // A server that never answers, or a page that submits again and again, must not hold the
  // pane for ever: the hold ends kHoldSeconds after it began, however many submissions
  // follow.
  if (submitting_) return;
  submitting_ = true;
  out.hold = PaneActions::Timer::kArm;
}

void PaneRules::SubmissionSettled(PaneActions& out) {
  if (!submitting_) return;
  submitting_ = false;
  out.hold = PaneActions::Timer::kCancel;
  // Not from inside the engine's own signal: the address is opened once it has returned.
  if (deferred_) out.openAtIdle = true;
}

PaneActions PaneRules::BeforeClick() {
  PaneActions out;
  // A click before the last one's answer came: that one gets none now.
  if (awaited_ != 0) Answer(SubmissionAnswer::Kind::kNoAnswer, out);
  awaited_ = ++clicks_;
  inClick_ = true;
  clickSubmitted_ = false;
  clickRefused_ = false;
  answerRequest_.reset();
  answerLoading_ = false;
  targetGuard_ = true;
  out.answerWatch = PaneActions::Timer::kArm;
  // The engine drops a form submission that a load of its own is about to replace, so the
  // tweet would be lost while the index goes on: the load waits for the click instead.
  if (opening_) {
    stoppedForClick_ = *opening_;
    deferred_ = std::exchange(opening_, std::nullopt);
    out.stop = true;
  }
  return out;
}

PaneActions PaneRules::AfterClick() {
  PaneActions out;
  inClick_ = false;
  if (awaited_ != 0 && !clickSubmitted_) Answer(SubmissionAnswer::Kind::kNotSent, out);
  // A submission the click started holds the address until the server has answered.
  if (deferred_ && !submitting_) out.openAtIdle = true;
  return out;
}

PaneActions PaneRules::HoldTimedOut() {
  PaneActions out;
  SubmissionSettled(out);
  out.hold = PaneActions::Timer::kKeep;
  return out;
}

PaneActions PaneRules::AnswerTimedOut() {
  PaneActions out;
  if (awaited_ != 0) Answer(SubmissionAnswer::Kind::kNoAnswer, out);
  // The watch has ended by itself.
  out.answerWatch = PaneActions::Timer::kKeep;
  targetGuard_ = false;
  return out;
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
  if (awaited_ != 0) Answer(SubmissionAnswer::Kind::kNoAnswer, out);
  targetGuard_ = false;
  SubmissionSettled(out);
  return out;
}

void PaneRules::Answer(SubmissionAnswer::Kind kind, PaneActions& out, int status,
                       const std::string& url) {
  out.answer = SubmissionAnswer{awaited_, kind, status, url};
  awaited_ = 0;
  answerRequest_.reset();
  answerLoading_ = false;
  // After "not sent" the watch goes on: a submission the page starts late still has to go
  // to the service until it ends.
  if (kind == SubmissionAnswer::Kind::kNotSent) return;
  targetGuard_ = false;
  out.answerWatch = PaneActions::Timer::kCancel;
}
