/*
 * Turns a time, an index and two free texts into one journal record and appends it to disk.
 * PastTheEndLine goes through JournalLine, so both kinds of line share one layout. Building a line
 * touches no file; AppendToJournal does, and turns a failed outcome into an exception.
 */
#include "files/journal.h"

#include <cstdio>
#include <cstdlib>

#include "files/working_files.h"

namespace {

// ISO 8601 to the second, with the offset: 2026-12-25T06:00:00+01:00.
std::string Timestamp(const files_system::LocalTime& when) {
  char text[40];
  // The sign is printed separately, so hours and minutes come from the magnitude: -210 gives
  // "-03:30".
  const int offset = std::abs(when.offsetMinutes);
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", when.year,
                when.month, when.day, when.hour, when.minute, when.second,
                when.offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

std::string OneField(std::string text) {
  for (char& c : text) {
    // Replaced one for one: CR LF becomes two spaces and the length stays the same.
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

std::string JournalLine(const files_system::LocalTime& when, std::int32_t index,
                        const std::string& outcome, const std::string& text) {
  return Timestamp(when) + '\t' + std::to_string(index) + '\t' + OneField(outcome) + '\t' +
         OneField(text) + "\r\n";
}

std::string PastTheEndLine(const files_system::LocalTime& when, std::int32_t index,
                           std::int32_t count) {
  return JournalLine(
      when, index, "past the end",
      "the list holds " + std::to_string(count) + (count == 1 ? " tweet" : " tweets"));
}

files_system::LocalTime JournalTime() { return files_system::LocalTimeNow(); }

void AppendToJournal(const std::string& line) {
  using files_system::SaveOutcome;
  const SaveOutcome outcome = files_system::AppendToFile(kJournalFile, line, "\r\n");
  if (outcome.stage == SaveOutcome::kDone) return;
  // Every failed stage other than kWrite is reported as a failure to open.
  const char* what =
      outcome.stage == SaveOutcome::kWrite ? "Cannot write to file \"" : "Cannot open file \"";
  throw EJournalError(what + FullPathName(kJournalFile) + "\". " + SystemReason(outcome.error));
}
