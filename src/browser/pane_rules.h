#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The service's answer to the submission that a page-model click started, as the pane saw it.
struct SubmissionAnswer {
  enum class Kind {
    // The page the submission led to, after redirects, has loaded: status and address.
    kAnswered,
    // Nothing came back in time, the load failed, or the page went with its web process.
    kNoAnswer,
    // The click started no submission, or one to a target it may not go to.
    kNotSent,
  };
  // The click it answers, as PaneRules::LastClick() gave it right after the click.
  std::uint64_t click = 0;
  Kind kind = Kind::kNoAnswer;
  int status = 0;
  // UTF-8.
  std::string url;
};

// What the pane does after an event. Every field says "nothing" by default.
struct PaneActions {
  enum class Timer { kKeep, kArm, kCancel };
  // Open this address now.
  std::optional<std::string> load;
  // Stop the load under way.
  bool stop = false;
  // Refuse the navigation that was asked about: not a byte of it leaves.
  bool ignore = false;
  // End the page's web process: its scripts no longer answer.
  bool endWebProcess = false;
  // Report a completed top-level document at this address.
  std::optional<std::string> completion;
  // Report the service's answer to the last page-model click (before the completion).
  std::optional<SubmissionAnswer> answer;
  // The hold of addresses while a submission is on its way: kHoldSeconds.
  Timer hold = Timer::kKeep;
  // The watch over the last page-model click's submission: kAnswerSeconds.
  Timer answerWatch = Timer::kKeep;
  // Open the deferred address once the engine's signal has returned (OpenDeferred then).
  bool openAtIdle = false;
};

// The browser pane's rules, apart from the engine and the toolkit: the peer feeds it the
// engine's events and does what it says.
// - A completion is reported once per top-level document that has loaded: never for the
//   first, blank document of a new view, never for a load that failed nor for the error
//   page the engine then shows at the failed address, nor for a page that the server
//   answered with an error status (4xx, 5xx), which is no page of the site but its refusal.
//   Frames never reach these rules.
// - While a top-level form submission is on its way to the server, an address to open waits
//   until the server has answered it (or the submission failed): opening it at once would
//   cancel the submission and lose the tweet it carries. The hold ends after kHoldSeconds,
//   however many submissions follow.
// - A page-model click acts on the document the pane shows: an address opened just before
//   it whose page has not arrived is stopped, and opened again after the click and the
//   submission it started. That stop's cancellation is no answer to a submission.
// - The submission a page-model click starts (the posting step's send) goes only over https
//   to the service host; any other target is refused before a byte leaves, and the click
//   counts as one that started nothing. The pane's other submissions (the user's) may go
//   to any https target.
// - Nothing is loaded or submitted over plain http: an address the program opens goes over
//   https, a page's own navigation to an http address is refused.
// - These two restrictions hold once the rules know the service's host; a pane that was
//   never told it (the engine suites', on local plain-http servers) restricts nothing.
// - A page whose scripts stop answering has its web process ended; the next address opened
//   gets a fresh one.
// - The answer to each page-model click is reported once: the status and final address of
//   the top-level page its submission led to, "no answer" when none came within
//   kAnswerSeconds (or the load failed), "not sent" when it started no submission.
class PaneRules {
 public:
  static constexpr unsigned kHoldSeconds = 15;
  static constexpr unsigned kAnswerSeconds = 30;

  enum class Navigation { kFormSubmission, kOther };
  enum class Failure {
    // The load was cancelled (stopped, or replaced by another).
    kCancelled,
    // Dropped without an error page: interrupted by a policy change, handled by a plug-in.
    kQuiet,
    // Every other failure: the engine shows its error page at the failed address.
    kOther,
  };

  // serviceHost: host and optional port of the service, as the compose address has it.
  explicit PaneRules(std::string serviceHost = {});
  void SetServiceHost(std::string serviceHost);

  // The program asks for an address (UTF-8, with its scheme).
  PaneActions NavigateAsked(const std::string& url);
  // The engine asks whether a navigation of the page may go ahead (any frame, redirects
  // included).
  PaneActions NavigationDecision(Navigation kind, const std::string& url);
  // The top-level document's load.
  PaneActions LoadStarted(const std::string& url);
  PaneActions LoadRedirected();
  PaneActions LoadCommitted();
  PaneActions LoadFailed(Failure kind, const std::string& url);
  // status: the HTTP status of the loaded page, 0 when it has none.
  PaneActions LoadFinished(const std::string& url, int status);
  // A page-model click has started the submission of a form.
  PaneActions SubmissionStarted();
  PaneActions BeforeClick();
  PaneActions AfterClick();
  // The window layer's clock: the hold's or the answer watch's time is up.
  PaneActions HoldTimedOut();
  PaneActions AnswerTimedOut();
  // The deferred address may be opened now that the engine's signal has returned.
  PaneActions OpenDeferred();
  // A page-model call got no answer, or the engine reports the page unresponsive.
  PaneActions PageStoppedAnswering();
  // The web process has ended, and the page with it.
  PaneActions WebProcessEnded();

  // The last page-model click, for matching its answer; 0 before the first.
  std::uint64_t LastClick() const { return clicks_; }

  // The address over https: "http:" becomes "https:"; any other address stays as it is.
  static std::string OverHttps(const std::string& url);
  // True for an https address on the service host.
  bool ServiceTarget(const std::string& url) const;
  bool Restricted() const { return !serviceHost_.empty(); }

 private:
  void Open(const std::string& url, PaneActions& out);
  void HoldAddresses(PaneActions& out);
  void SubmissionSettled(PaneActions& out);
  void Answer(SubmissionAnswer::Kind kind, PaneActions& out, int status = 0,
              const std::string& url = {});

  std::string serviceHost_;
  // The first load is the new view's blank document.
  bool initialLoad_ = true;
  // The load under way may raise a completion: not the blank one, not an error page.
  bool loadCounts_ = false;
  bool loadFailed_ = false;
  // After a failed load the engine loads its error page at the failed address.
  std::string errorPageFor_;
  // A form submission is on its way; the address opened meanwhile, the last one wins.
  bool submitting_ = false;
  // The request of the form submission last allowed, in whichever frame.
  std::string submissionRequest_;
  std::optional<std::string> deferred_;
  // An address the pane is opening whose page has not arrived yet.
  std::optional<std::string> opening_;
  // That load, stopped for a click: its cancellation is no answer to a submission.
  std::string stoppedForClick_;

  // The page-model clicks so far, and the one whose answer is awaited (0: none).
  std::uint64_t clicks_ = 0;
  std::uint64_t awaited_ = 0;
  bool inClick_ = false;
  // The awaited click started a submission (the page said so, or its request was asked for).
  bool clickSubmitted_ = false;
  // The click's submission was refused while the click was still under way.
  bool clickRefused_ = false;
  // The request of the awaited click's submission, once allowed, and whether the top-level
  // load of it is under way.
  std::optional<std::string> answerRequest_;
  bool answerLoading_ = false;
  // From a page-model click until its submission's page has arrived or the watch ends, a
  // form submission may go only to the service.
  bool targetGuard_ = false;
};
