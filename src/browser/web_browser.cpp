#include "browser/web_browser.h"

#include <cctype>

#include "files/journal.h"
#include "text/code_page.h"
#include "ui/application.h"

namespace {

// The answer of a tweet still awaited when the program ends.
constexpr const char* kClosedOutcome = "no answer (closed)";

std::string Outcome(const SubmissionAnswer& answer) {
  switch (answer.kind) {
    case SubmissionAnswer::Kind::kAnswered:
      return std::to_string(answer.status) + " " + code_page::FromUnicode(answer.url);
    case SubmissionAnswer::Kind::kNotFollowed:
      return (answer.status > 0 ? std::to_string(answer.status) : std::string("redirect")) + " " +
             code_page::FromUnicode(answer.url) + " (not followed)";
    case SubmissionAnswer::Kind::kNoAnswer:
      return "no answer";
    case SubmissionAnswer::Kind::kNotSent:
      break;
  }
  return "not sent";
}

}  // namespace

TWebBrowser::TWebBrowser(TApplication& app, std::unique_ptr<IWebBrowserPeer> peer)
    : TControl(*peer), app_(app), peer_(std::move(peer)) {
  // The closure keeps its own pDisp, since the handler receives only a raw pointer.
  peer_->SetDocumentCompleteHandler([this](ole::DispatchPtr pDisp, const std::string& url) {
    app_.Deliver([this, pDisp = std::move(pDisp), url] {
      if (onDocumentComplete_) onDocumentComplete_(this, pDisp.get(), code_page::FromUnicode(url));
    });
  });
  peer_->SetFailureHandler(
      [this](const std::exception& failure) { app_.HandleException(failure); });
  // Written through the dispatch, never from inside another handler's step.
  peer_->SetSubmissionAnswerHandler([this](const SubmissionAnswer& answer) {
    app_.Deliver([this, answer] { Answered(answer); });
  });
}

TWebBrowser::~TWebBrowser() { JournalUnanswered(); }

void TWebBrowser::JournalSent(std::int32_t index, const std::string& tweet) {
  pastTheEndSaid_ = false;
  // As the page got it (a Windows-1251 line decoded, a stray byte as U+FFFD), in the code
  // page: the journal is text of the locale, whatever encoding the list's line had.
  sent_[peer_->LastClick()] =
      Sent{JournalTime(), index, code_page::FromUnicode(code_page::ToPageUnicode(tweet))};
}

void TWebBrowser::JournalUnanswered() noexcept {
  // No box can be shown any more: a journal that cannot be written loses these lines.
  for (const auto& [click, sent] : sent_) {
    try {
      AppendToJournal(JournalLine(sent.when, sent.index, kClosedOutcome, sent.tweet));
    } catch (...) {
    }
  }
  sent_.clear();
}

void TWebBrowser::JournalPastTheEnd(std::int32_t index, std::int32_t count) {
  if (pastTheEndSaid_) return;
  pastTheEndSaid_ = true;
  // Built now, so that the line carries the time of the finding and not of its delivery.
  const std::string line = PastTheEndLine(JournalTime(), index, count);
  app_.Deliver([this, line] { Journal(line); });
}

void TWebBrowser::Answered(const SubmissionAnswer& answer) {
  const auto sent = sent_.find(answer.click);
  // An answer to a click that was never journalled is dropped.
  if (sent == sent_.end()) return;
  const std::string line =
      JournalLine(sent->second.when, sent->second.index, Outcome(answer), sent->second.tweet);
  // Erased only after the line has copied what it needs, and before Journal, which may throw.
  sent_.erase(sent);
  Journal(line);
}

void TWebBrowser::Journal(const std::string& line) {
  // A journal that cannot be written costs one box, and nothing else.
  try {
    AppendToJournal(line);
  } catch (const EJournalError&) {
    // Only the first failure reaches the caller; the flag is never cleared, though later lines are
    // still tried.
    if (journalFailed_) return;
    journalFailed_ = true;
    throw;
  }
}

void TWebBrowser::SetSilent(bool silent) {
  silent_ = silent;
  peer_->SetSilent(silent);
}

void TWebBrowser::Navigate(const std::string& url) {
  peer_->Navigate(WithScheme(code_page::ToUnicode(url)));
}

std::string TWebBrowser::LocationURL() { return code_page::FromUnicode(peer_->LocationURL()); }

std::string WithScheme(const std::string& url) {
  // A scheme is letters, digits, "+", "-" or "." after a first letter, then ":". A host
  // with a port ("localhost:8443/...") is no scheme: what follows its colon is a digit.
  std::size_t i = 0;
  if (i < url.size() && std::isalpha(static_cast<unsigned char>(url[i]))) {
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.')) {
      ++i;
    }
    // For "about:blank" i stops at 5, the colon, and "b" follows, so the address is returned
    // unchanged.
    if (i < url.size() && url[i] == ':' &&
        !(i + 1 < url.size() && std::isdigit(static_cast<unsigned char>(url[i + 1])))) {
      return url;
    }
  }
  return "https://" + url;
}
