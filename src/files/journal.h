#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "files/system.h"

// The journal: what each posting step sent and what the service answered, one line each,
// in journal.txt beside the other working files. It is only ever appended to: each line
// goes to disk whole as it is written, and a line that a crash cut short never runs into
// the next. Lines are code-page text with CR LF, tab-separated:
//   <local date and time with its offset>  <index>  <outcome>  <tweet as sent>
// e.g. "2026-12-25T06:00:00+01:00\t7\t200 https://mobile.twitter.com/\tHello".
inline constexpr const char* kJournalFile = "journal.txt";

// The journal could not be written; the message names the file and the system's reason.
struct EJournalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One line with its line end. A tab or line break inside the text becomes a space: each line
// has four fields.
std::string JournalLine(const files_system::LocalTime& when, std::int32_t index,
                        const std::string& outcome, const std::string& text);
// The line for a posting step that found the index past the end of a list of count tweets.
std::string PastTheEndLine(const files_system::LocalTime& when, std::int32_t index,
                           std::int32_t count);
// The local time now.
files_system::LocalTime JournalTime();
// Appends the line to the journal; throws EJournalError.
void AppendToJournal(const std::string& line);
