#include "browser/posting_journal.h"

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

TPostingJournal::~TPostingJournal() { Unanswered(); }

void TPostingJournal::Sent(std::uint64_t click, std::int32_t index, const std::string& tweet) {
  pastTheEndSaid_ = false;
  // As the page got it (a Windows-1251 line decoded, a stray byte as U+FFFD), in the code
  // page: the journal is text of the locale, whatever encoding the list's line had.
  sent_[click] =
      Entry{JournalTime(), index, code_page::FromUnicode(code_page::ToPageUnicode(tweet))};
}

void TPostingJournal::Unanswered() noexcept {
  // No box can be shown any more: a journal that cannot be written loses these lines.
  for (const auto& [click, sent] : sent_) {
    try {
      AppendToJournal(JournalLine(sent.when, sent.index, kClosedOutcome, sent.tweet));
    } catch (...) {
    }
  }
  sent_.clear();
}

void TPostingJournal::PastTheEnd(std::int32_t index, std::int32_t count) {
  if (pastTheEndSaid_) return;
  pastTheEndSaid_ = true;
  const std::string line = PastTheEndLine(JournalTime(), index, count);
  // Written through the dispatch, never from inside the posting step.
  app_.Deliver([this, line] { Write(line); });
}

void TPostingJournal::Answered(const SubmissionAnswer& answer) {
  const auto sent = sent_.find(answer.click);
  if (sent == sent_.end()) return;
  const std::string line =
      JournalLine(sent->second.when, sent->second.index, Outcome(answer), sent->second.tweet);
  sent_.erase(sent);
  Write(line);
}

void TPostingJournal::Write(const std::string& line) {
  // A journal that cannot be written costs one box, and nothing else.
  try {
    AppendToJournal(line);
  } catch (const EJournalError&) {
    if (failed_) return;
    failed_ = true;
    throw;
  }
}
