#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "browser/pane_rules.h"
#include "files/system.h"

class TApplication;

// The posting step's journal (journal.txt): pairs each page-model click of the send with the
// tweet it sent, and writes that tweet's line once the pane reports the click's answer. The
// pane reports answers by click only; the tweets are known here alone.
class TPostingJournal {
 public:
  explicit TPostingJournal(TApplication& app) : app_(app) {}
  // Writes the lines of the tweets still awaiting their answer (Unanswered).
  ~TPostingJournal();
  TPostingJournal(const TPostingJournal&) = delete;
  TPostingJournal& operator=(const TPostingJournal&) = delete;

  // The send's click (the pane's LastClick right after it) went out for the tweet at index
  // (code-page text, as sent): its line is written when that click's answer comes.
  void Sent(std::uint64_t click, std::int32_t index, const std::string& tweet);
  // The posting step found the index past the end of a list of count tweets: said once,
  // until a tweet is sent again.
  void PastTheEnd(std::int32_t index, std::int32_t count);
  // The pane's answer to a click; one that sent no tweet writes nothing.
  void Answered(const SubmissionAnswer& answer);
  // The program is ending: each sent tweet whose answer has not come gets its line now,
  // with "no answer (closed)".
  void Unanswered() noexcept;

 private:
  struct Entry {
    files_system::LocalTime when;
    std::int32_t index;
    std::string tweet;
  };
  void Write(const std::string& line);

  TApplication& app_;
  // Sent tweets awaiting their answer, by click.
  std::map<std::uint64_t, Entry> sent_;
  bool pastTheEndSaid_ = false;
  bool failed_ = false;
};
