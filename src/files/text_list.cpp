#include "files/text_list.h"

#include "files/errors.h"
#include "files/system.h"
#include "files/working_files.h"
#include "text/system.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>
#include <utility>

namespace {

[[noreturn]] void ThrowOpenError(const std::string& fileName, files_system::Error error) {
  throw EFOpenError("Cannot open file \"" + FullPathName(fileName) + "\". " + SystemReason(error));
}

[[noreturn]] void ThrowCreateError(const std::string& fileName, files_system::Error error) {
  throw EFCreateError("Cannot create file \"" + FullPathName(fileName) + "\". " +
                      SystemReason(error));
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
  std::string text;
  if (joined_) {
    text_system::ReserveLarge(text, buffer_.size());
    text.assign(buffer_);
    return text;
  }
  std::size_t size = 0;
  for (const Line& line : lines_) size += line.size + 2;
  text_system::ReserveLarge(text, size);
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

namespace {

// The bytes that end a line (CR, LF) or the text (NUL) among the 16 at p, as a bit mask.
unsigned BreakMask(const char* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i breaks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                      _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(breaks));
#else
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) {
    const char c = p[k];
    if (c == '\r' || c == '\n' || c == '\0') mask |= 1u << k;
  }
  return mask;
#endif
}

// Calls visit(k) for the position of every CR, LF and NUL in [from, end), in order, 16
// bytes at a time; visit gives the position to go on from (past k, or further on to skip
// bytes), or end to stop.
template <typename Visit>
void ForEachBreak(const char* text, std::size_t from, std::size_t end, Visit visit) {
  // The bits at and after from in the block at block.
  const auto from_on = [&](std::size_t block) {
    return from <= block ? ~0u : from - block >= 16 ? 0u : ~0u << (from - block);
  };
  std::size_t block = from;
  while (block + 16 <= end) {
    unsigned mask = BreakMask(text + block) & from_on(block);
    while (mask != 0) {
      from = visit(block + static_cast<std::size_t>(__builtin_ctz(mask)));
      mask &= from_on(block);
    }
    if (from >= end) return;
    block = std::max(block + 16, from);
  }
  for (std::size_t k = std::max(block, from); k < end;) {
    const char c = text[k];
    k = c == '\r' || c == '\n' || c == '\0' ? visit(k) : k + 1;
  }
}

}  // namespace

void TStringList::Split() {
  lines_.clear();
  const char* const text = buffer_.data();
  const std::size_t size = buffer_.size();
  // A text that starts with NUL, or is empty, has no line.
  if (size == 0 || text[0] == '\0') {
    buffer_.clear();
    joined_ = true;
    return;
  }
  // One pass over the bytes; the lines are spans of the buffer. A guess at the count saves
  // most of the vector's growth; untouched room costs no memory.
  lines_.reserve(std::min<std::size_t>(size / 32 + 1, 1u << 20));
  text_system::AdviseLarge(lines_.data(), lines_.capacity() * sizeof(Line));
  bool joined = true;  // every line end so far is CR LF, and nothing follows the last
  std::size_t start = 0;
  bool ended = false;
  ForEachBreak(text, 0, size, [&](std::size_t k) {
    lines_.push_back({start, k - start});
    std::size_t next = k + 1;
    if (text[k] == '\0') {
      // A NUL byte ends the text: nothing after it belongs to the list.
      joined = false;
      ended = true;
      return size;
    }
    if (text[k] == '\r' && next < size && text[next] == '\n') {
      ++next;
    } else {
      joined = false;
    }
    start = next;
    if (start < size && text[start] == '\0') {
      joined = false;
      ended = true;
      return size;
    }
    return next;
  });
  if (!ended && start < size) {
    // A last line without a line end.
    lines_.push_back({start, size - start});
    joined = false;
  }
  joined_ = joined;
}

std::string TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  const Line& line = lines_[static_cast<std::size_t>(index)];
  return buffer_.substr(line.offset, line.size);
}
