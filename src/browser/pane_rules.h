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
    // The service answered with a redirect that the pane refused to follow (to plain http,
    // or a resent form to another host): its status (0 when the engine did not tell) and
    // its target.
    kNotFollowed,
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
  // The watch over a load the program opened: kLoadSeconds.
  Timer loadWatch = Timer::kKeep;
  // Let the page run what the click scheduled, then say so (ClickSettled).
  bool settleClick = false;
};

// The browser pane's rules, apart from the engine and the toolkit: the peer feeds it the
// engine's events and does what it says.
// - A completion is reported once per top-level document that has loaded: never for the
//   first, blank document of a new view, never for a load that failed nor for the error
//   page the engine then shows at the failed address, nor for a page that the server
//   answered with an error status (4xx, 5xx), which is no page of the site but its refusal.
//   Frames never reach these rules.
// - An address the program opens while the pane is still loading that same address, opened
//   by the program, lets that load go on: a slow page is not cut short by the next tick of
//   the posting timer. A load that has not finished kLoadSeconds after it was opened is
//   given up on: the next open of its address starts it afresh.
// - While a top-level form submission is on its way to the server, an address to open waits
//   until the server has answered it (or the submission failed): opening it at once would
//   cancel the submission and lose the tweet it carries. For the submission of a page-model
//   click the wait lasts until its answer is known (at most kAnswerSeconds); for any other,
//   until its page has begun to arrive, at most kHoldSeconds.
// - A page-model click acts on the document the pane shows: an address opened just before
//   it whose page has not arrived is stopped, and opened again after the click and the
//   submission it started. That stop's cancellation is no answer to a submission.
// - The submission a page-model click starts (the posting step's send) goes only over https
//   to the service host, and so does every redirect of it that resends the form; any other
//   target is refused before a byte leaves, and the click counts as one that sent nothing.
//   The click's submission is the first form submission that the page asks for after the
//   click began and before what the click scheduled has run (ClickSettled); when the click
//   dispatched a submit event, the first one after it, however late. Every other submission
//   (the user's own, or the page's after the click's answer) may go to any https target.
// - Nothing is loaded or submitted over plain http: an address the program opens goes over
//   https, a page's own navigation to an http address is refused.
// - These two restrictions hold once the rules know the service's host; a pane that was
//   never told it (the engine suites', on local plain-http servers) restricts nothing.
// - A page whose scripts stop answering has its web process ended; the next address opened
//   gets a fresh one.
// - The answer to each page-model click is reported once: the status and address of the
//   last response of its submission's redirect chain that reached the pane (a 204 at the
//   submission's own address); a redirect the pane refused to follow, with its status and
//   target; "no answer" when no response came within kAnswerSeconds (or the connection
//   failed, or the page went with its process); "not sent" when the click started no
//   submission, or one that was refused.
class PaneRules {
 public:
  static constexpr unsigned kHoldSeconds = 15;
  static constexpr unsigned kAnswerSeconds = 30;
  static constexpr unsigned kLoadSeconds = 60;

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
  // included). redirectStatus: for a redirect of the top-level load, the status of the
  // response that asks for it (0 when unknown); -1 for a navigation that is no redirect.
  PaneActions NavigationDecision(Navigation kind, const std::string& url, int redirectStatus = -1);
  // The top-level document's response has arrived (before it commits): its address and
  // status.
  PaneActions ResponseArrived(const std::string& url, int status);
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
  // The page has run what the last click scheduled (asked for by settleClick).
  PaneActions ClickSettled();
  // The window layer's clock: the hold's, the answer watch's or the load watch's time is up.
  PaneActions HoldTimedOut();
  PaneActions AnswerTimedOut();
  PaneActions LoadTimedOut();
  // The deferred address may be opened now that the engine's signal has returned.
  PaneActions OpenDeferred();
  // A page-model call got no answer, or the engine reports the page unresponsive.
  PaneActions PageStoppedAnswering();
  // The web process has ended, and the page with it.
  PaneActions WebProcessEnded();

  // The last page-model click, for matching its answer; 0 before the first.
  std::uint64_t LastClick() const { return clicks_; }

 private:
  // The top-level document's load, as far as completions go.
  enum class LoadPhase {
    // The new view's first, blank document is still to come.
    kFirstBlank,
    // No load under way, or one that raises no completion (the blank document, an error
    // page, a page that went with its process).
    kNone,
    // A load under way whose end, when it finishes well, is a completion.
    kCounting,
    // That load has failed: its finish raises nothing.
    kFailed,
  };
  // A load the program opened, from the asking to its end.
  struct ProgramLoad {
    enum class Phase {
      // Asked for; the engine's events until it starts belong to the load it replaces.
      kAsked,
      // Started; its page has not arrived (committed) yet.
      kStarted,
      // Its page has arrived and is still loading (a slow image, say).
      kArrived,
    };
    std::string url;
    Phase phase = Phase::kAsked;
  };
  // What holds the addresses the program opens.
  enum class Hold {
    kNone,
    // A form submission on its way: until its page begins to arrive, kHoldSeconds at most.
    kSubmission,
    // The click's submission: until its answer, which the answer's watch bounds.
    kClick,
  };
  // Where the last page-model click's submission stands.
  enum class ClickPhase {
    // No click awaits its answer.
    kNone,
    // The click is under way; it has dispatched no submit event yet.
    kClicking,
    // ... it has dispatched a submit event.
    kClickingSubmitted,
    // ... its submission was refused before the page told of it.
    kClickingRefused,
    // The click has returned without a submit event; what it scheduled may still submit.
    kSettling,
    // The click dispatched a submit event whose navigation has not been asked for yet.
    kSubmitEventSeen,
    // Its submission was allowed; its top-level load has not started.
    kOnItsWay,
    // Its top-level load is under way; no response yet.
    kLoading,
  };

  // The address over https: "http:" becomes "https:"; any other address stays as it is.
  static std::string OverHttps(const std::string& url);
  // True for an https address on the service host.
  bool ServiceTarget(const std::string& url) const;
  bool Restricted() const { return !serviceHost_.empty(); }
  void Open(const std::string& url, PaneActions& out);
  void HoldAddresses(PaneActions& out, Hold hold);
  void SubmissionSettled(PaneActions& out);
  void Answer(SubmissionAnswer::Kind kind, PaneActions& out, int status = 0,
              const std::string& url = {});
  // The click's own submission is judged: the first form submission while this holds.
  bool JudgesClickSubmission() const;
  // The last click's answer is still to be reported.
  bool Awaiting() const;
  PaneActions ClickSubmissionDecision(const std::string& url);
  // The program's load has ended (finished, failed, gone).
  void ProgramLoadEnded(PaneActions& out);

  std::string serviceHost_;
  LoadPhase load_ = LoadPhase::kFirstBlank;
  // After a failed load the engine loads its error page at the failed address.
  std::string errorPageFor_;
  std::optional<ProgramLoad> opened_;
  // That load, stopped for a click: its cancellation is no answer to a submission.
  std::string stoppedForClick_;
  Hold hold_ = Hold::kNone;
  // The address opened while held; the last one wins.
  std::optional<std::string> deferred_;
  // The request of the form submission last allowed, in whichever frame.
  std::string submissionRequest_;
  // The page-model clicks so far; the last one awaits its answer unless the phase is kNone.
  std::uint64_t clicks_ = 0;
  ClickPhase click_ = ClickPhase::kNone;
};
