#include "files/text_list.h"

#include "files/errors.h"
#include "files/system.h"
#include "files/working_files.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

// The system's text for an error, without the trailing period, spaces and control
// characters, as it follows "Cannot open file "...". " in a message.
std::string ErrorText(files_system::Error error) {
  std::string text = files_system::ErrorText(error);
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.back());
    if (c != ' ' && c != '.' && c >= 32 && c != 127) break;
    text.pop_back();
  }
  return text;
}

[[noreturn]] void ThrowOpenError(const std::string& fileName, files_system::Error error) {
  throw EFOpenError("Cannot open file \"" + FullPathName(fileName) + "\". " + ErrorText(error));
}

[[noreturn]] void ThrowCreateError(const std::string& fileName, files_system::Error error) {
  throw EFCreateError("Cannot create file \"" + FullPathName(fileName) + "\". " +
                      ErrorText(error));
}

}  // namespace

void TStringList::LoadFromFile(const std::string& fileName) {
  std::string content;
  const files_system::Error error = files_system::ReadWholeFile(fileName, content);
  if (error != 0) ThrowOpenError(fileName, error);
  buffer_ = std::move(content);
  Split();
}

void TStringList::SaveToFile(const std::string& fileName) const {
  using files_system::SaveOutcome;
  const std::string text = Text();
  SaveOutcome outcome = files_system::SaveReplacing(fileName, text);
  // Where the folder refuses a temporary file but the file itself may be written, the file
  // is written in place, as a plain save would: not crash-safe, but saved.
  if (outcome.stage == SaveOutcome::kNoTemporaryFile) {
    outcome = files_system::SaveInPlace(fileName, text);
  }
  switch (outcome.stage) {
    case SaveOutcome::kDone:
      return;
    case SaveOutcome::kCreate:
    case SaveOutcome::kNoTemporaryFile:
      ThrowCreateError(fileName, outcome.error);
    case SaveOutcome::kWrite:
      throw EWriteError();
  }
}

std::string TStringList::Text() const {
  if (joined_) return buffer_;
  std::size_t size = 0;
  for (const Line& line : lines_) size += line.size + 2;
  std::string text;
  text.reserve(size);
  for (const Line& line : lines_) {
    text.append(buffer_, line.offset, line.size);
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(const std::string& text) {
  buffer_ = text;
  Split();
}

void TStringList::Split() {
  lines_.clear();
  // A NUL byte ends the text: nothing after it belongs to the list.
  const char* const begin = buffer_.data();
  const char* p = begin;
  const char* const end = p + ::strnlen(p, buffer_.size());
  bool joined = end == begin + buffer_.size();
  // The next CR and the next LF at or after p, each found again only once passed, so that
  // both searches run over the text once.
  const auto next = [end](const char* from, char c) {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
  };
  const char* cr = next(p, '\r');
  const char* lf = next(p, '\n');
  while (p != end) {
    if (cr < p) cr = next(p, '\r');
    if (lf < p) lf = next(p, '\n');
    const char* lineEnd = std::min(cr, lf);
    lines_.push_back({static_cast<std::size_t>(p - begin), static_cast<std::size_t>(lineEnd - p)});
    joined = joined && lineEnd + 1 < end && lineEnd[0] == '\r' && lineEnd[1] == '\n';
    p = lineEnd;
    if (p != end && *p == '\r') ++p;
    if (p != end && *p == '\n') ++p;
  }
  joined_ = joined;
  if (lines_.empty()) {
    buffer_.clear();
    joined_ = true;
  }
}

std::string TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  const Line& line = lines_[static_cast<std::size_t>(index)];
  return buffer_.substr(line.offset, line.size);
}

void TStringList::Add(const std::string& line) {
  if (!joined_) {
    // Make the buffer the joined text first, so that it can simply grow.
    buffer_ = Text();
    std::size_t offset = 0;
    for (Line& l : lines_) {
      l.offset = offset;
      offset += l.size + 2;
    }
    joined_ = true;
  }
  lines_.push_back({buffer_.size(), line.size()});
  buffer_ += line;
  buffer_ += "\r\n";
}

void TStringList::Clear() {
  buffer_.clear();
  lines_.clear();
  joined_ = true;
}
