#include "text/code_page.h"
#include "text/code_page_parts.h"

#include "text/windows1251.h"

#include <algorithm>
#include <unordered_map>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace code_page {
namespace parts {
namespace {

using utf8::Bytes;
using utf8::Take;

// One character of UTF-8 code-page text: a well-formed sequence, or a single invalid byte.
// A character of the escapes' corner counts as one, as the page gets it, though a widget
// shows its bytes.
std::size_t Utf8Unit(const unsigned char* p, std::size_t available) {
  return utf8::Decode(p, available).Step();
}

// Appends the Unicode of a line read as UTF-8: its characters as they are, a stray byte as
// a byte that is no character; a character of the escapes' corner goes to a widget as the
// escapes of its bytes, to the page as it is.
void AppendUtf8Line(std::string_view line, std::string& out, Escapes escapes) {
  const bool reversible = escapes == Escapes::kReversible;
  utf8::Rewrite(
      line, out,
      [reversible](const utf8::Char& c) {
        return c.length == 0 || (reversible && IsEscape(c.cp)) ? Take::kReplace : Take::kKeep;
      },
      [&](const utf8::Char& c, std::string& to) {
        if (c.length == 0) {
          AppendNoCharacter(to, static_cast<unsigned char>(c.cp), escapes);
          return;
        }
        std::string bytes;
        utf8::Append(bytes, c.cp);
        for (const char byte : bytes) AppendEscape(to, static_cast<unsigned char>(byte));
      });
}

// True when the text is valid UTF-8 that decodes to itself: with no character of the
// escapes' corner, unless those may stand (the page's text). ASCII and two-byte characters
// (Cyrillic, Greek, Latin letters with marks) are checked 16 bytes at a time; a block with
// anything else goes through the decoder byte by byte.
//
// passed(end) hears, now and then, how far the check has got, so that a copy can follow it
// while the bytes are still in the processor's cache; a copy so made is void when the
// check fails.
template <typename Passed>
bool DecodesToItself(std::string_view text, bool escapesMayStand, Passed passed) {
  const unsigned char* p = Bytes(text);
  const std::size_t n = text.size();
  std::size_t i = 0;
  // The decoder, from a character's start up to at least end; false where the text does
  // not decode to itself.
  const auto decode = [&](std::size_t from, std::size_t end) {
    while (from < end) {
      if (p[from] < 0x80) {
        ++from;
        continue;
      }
      const utf8::Char c = utf8::Decode(p + from, n - from);
      if (c.length == 0 || (IsEscape(c.cp) && !escapesMayStand)) return false;
      from += c.length;
    }
    i = from;
    return true;
  };
#if defined(__SSE2__)
  // A two-byte lead (C2 to DF) in the block's last byte: its continuation opens the next.
  unsigned carry = 0;
  constexpr std::size_t kStretch = 64 * 1024;
  std::size_t told = 0;
  while (i + 16 <= n) {
    if (i - told >= kStretch) {
      passed(i);
      told = i;
    }
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (high == 0 && carry == 0) {
      i += 16;
      continue;
    }
    // As signed bytes: continuations are -128 to -65, two-byte leads -62 to -33.
    const unsigned continuations =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))));
    const unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpgt_epi8(bytes, _mm_set1_epi8(-63)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(-32)))));
    if ((high & ~(continuations | leads)) == 0 &&
        (((leads << 1) | carry) & 0xFFFF) == continuations) {
      carry = leads >> 15;
      i += 16;
      continue;
    }
    // Something else, or an error: the decoder takes this block from its first character.
    const std::size_t from = carry != 0 ? i - 1 : i;
    carry = 0;
    if (!decode(from, i + 16)) return false;
  }
  if (carry != 0) --i;
#endif
  return decode(i, n);
}

void AppendWindows1251(std::string_view text, std::string& out, Escapes escapes) {
  for (const unsigned char byte : text) {
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (const char32_t cp = windows1251::ToUnicode(byte); cp != 0) {
      utf8::Append(out, cp);
    } else {
      AppendNoCharacter(out, byte, escapes);
    }
  }
}

// Windows-1251 bytes for Unicode whose every character has one, an escape its byte.
bool EncodeWindows1251(std::string_view unicode, std::string& out) {
  return utf8::Rewrite(
      unicode, out,
      [](const utf8::Char& c) {
        if (c.length == 0) return Take::kStop;
        return IsEscape(c.cp) || windows1251::FromUnicode(c.cp) >= 0 ? Take::kReplace : Take::kStop;
      },
      [](const utf8::Char& c, std::string& to) {
        to += static_cast<char>(IsEscape(c.cp)
                                    ? c.cp - kEscapeFirst
                                    : static_cast<char32_t>(windows1251::FromUnicode(c.cp)));
      });
}

// Calls visit(line, lineEnd) for every line of the text: the bytes up to the next CR or
// LF, and that one byte (empty after the last line).
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      visit(text.substr(start, i - start), text.substr(i, 1));
      start = i + 1;
    }
  }
  visit(text.substr(start), std::string_view());
}

// How a line of UTF-8 code-page text is read: valid UTF-8 as it stands; UTF-8 with a few
// stray bytes as UTF-8, the bytes kept as bytes that are no character; anything else as a
// line from Windows, in Windows-1251. A line is UTF-8 with stray bytes when its well-formed
// characters beyond ASCII outnumber its stray bytes: Windows-1251 text is made of bytes
// that are stray in UTF-8, and forms a valid UTF-8 pair only by chance.
enum class LineForm { kUtf8, kUtf8WithStrayBytes, kWindows1251 };

LineForm FormOf(std::string_view line) {
  std::size_t characters = 0;
  std::size_t stray = 0;
  utf8::All(line, [&](const utf8::Char& c) {
    ++(c.length == 0 ? stray : characters);
    return true;
  });
  if (stray == 0) return LineForm::kUtf8;
  return characters > stray ? LineForm::kUtf8WithStrayBytes : LineForm::kWindows1251;
}

// Each line by its form. Kept out of the check of valid text, whose loop it would spread.
[[gnu::noinline]] void AppendLines(std::string_view text, std::string& out, Escapes escapes) {
  ForEachLine(text, [&](std::string_view line, std::string_view lineEnd) {
    if (FormOf(line) == LineForm::kWindows1251) {
      AppendWindows1251(line, out, escapes);
    } else {
      AppendUtf8Line(line, out, escapes);
    }
    out.append(lineEnd);
  });
}

// UTF-8 with every escape as its byte again; ill-formed input becomes "?". Tells whether
// an escape was there.
std::string Utf8WithEscapedBytes(std::string_view unicode, bool& escaped) {
  std::string out;
  out.reserve(unicode.size());
  escaped = false;
  // Only bytes from 80 up are ever invalid in UTF-8; the escapes below that are plain
  // characters here.
  utf8::Rewrite(
      unicode, out,
      [](const utf8::Char& c) {
        return c.length == 0 || (c.cp >= kEscapeFirst + 0x80 && c.cp <= kEscapeLast)
                   ? Take::kReplace
                   : Take::kKeep;
      },
      [&](const utf8::Char& c, std::string& to) {
        if (c.length == 0) {
          to += '?';
          return;
        }
        to += static_cast<char>(c.cp - kEscapeFirst);
        escaped = true;
      });
  return out;
}

// A line with escaped bytes is no valid UTF-8 once they are bytes again, so it would be
// read back as Windows-1251: it is written in the form that reads back as the same
// characters, UTF-8 or Windows-1251, where there is one.
std::string Utf8LineFromUnicode(std::string_view line) {
  bool escaped;
  std::string utf8 = Utf8WithEscapedBytes(line, escaped);
  if (!escaped) return utf8;
  const auto readsBack = [line](const std::string& bytes) {
    return Utf8ToUnicode(bytes, Escapes::kReversible) == line;
  };
  if (readsBack(utf8)) return utf8;
  std::string windows1251;
  if (EncodeWindows1251(line, windows1251) && readsBack(windows1251)) return windows1251;
  return utf8;
}

// The characters of a line of UTF-8 code-page text, as they are read.
class Utf8Line {
 public:
  explicit Utf8Line(std::string_view line)
      : line_(line), windows1251_(FormOf(line) == LineForm::kWindows1251) {}
  std::size_t Length() const {
    if (windows1251_) return line_.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < line_.size(); ++count) i += Step(i);
    return count;
  }
  // The bytes of the first count characters (all when there are fewer).
  std::size_t ByteCount(std::size_t count) const {
    if (windows1251_) return std::min(count, line_.size());
    std::size_t i = 0;
    for (std::size_t taken = 0; taken < count && i < line_.size(); ++taken) i += Step(i);
    return i;
  }

 private:
  std::size_t Step(std::size_t i) const {
    return Utf8Unit(reinterpret_cast<const unsigned char*>(line_.data()) + i, line_.size() - i);
  }
  std::string_view line_;
  bool windows1251_;
};

}  // namespace

bool IsValidUtf8(std::string_view text) {
  return DecodesToItself(text, true, [](std::size_t) {});
}

std::string Utf8ToUnicode(std::string_view text, Escapes escapes) {
  std::string out;
  text_system::ReserveLarge(out, text.size());
  // Nearly always: valid UTF-8, which is its own Unicode, copied as it is checked.
  const auto copyUpTo = [&](std::size_t end) {
    out.append(text.data() + out.size(), end - out.size());
  };
  if (DecodesToItself(text, escapes == Escapes::kReplaced, copyUpTo)) {
    copyUpTo(text.size());
    return out;
  }
  out.clear();
  AppendLines(text, out, escapes);
  return out;
}

std::string Utf8FromUnicode(std::string_view utf8) {
  bool escaped;
  std::string out = Utf8WithEscapedBytes(utf8, escaped);
  if (!escaped) return out;
  out.clear();
  ForEachLine(utf8, [&](std::string_view line, std::string_view lineEnd) {
    out += Utf8LineFromUnicode(line);
    out.append(lineEnd);
  });
  return out;
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  ForEachLine(text, [&](std::string_view line, std::string_view lineEnd) {
    count += Utf8Line(line).Length() + lineEnd.size();
  });
  return count;
}

std::size_t Utf8PrefixBytes(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  ForEachLine(text, [&](std::string_view line, std::string_view lineEnd) {
    if (count == 0) return;
    const Utf8Line characters(line);
    const std::size_t taken = characters.ByteCount(count);
    i += taken;
    count -= std::min(count, characters.Length());
    if (taken == line.size() && count > 0 && !lineEnd.empty()) {
      i += 1;
      count -= 1;
    }
  });
  return i;
}

}  // namespace parts

using parts::Escapes;
using parts::ForEachLine;
using parts::FormOf;
using parts::LineForm;
using parts::Utf8ToUnicode;

TextForm::TextForm(std::string_view text) {
  if (!parts::TheState().utf8 || parts::IsValidUtf8(text)) return;
  struct Read {
    std::string_view line;
    LineForm form;
  };
  std::vector<Read> lines;
  std::size_t windows1251 = 0;
  std::size_t utf8 = 0;
  ForEachLine(text, [&](std::string_view line, std::string_view) {
    const LineForm form = FormOf(line);
    if (form == LineForm::kWindows1251) {
      ++windows1251;
    } else if (!utf8::All(line, [](const utf8::Char&) { return false; })) {
      ++utf8;  // beyond ASCII
    } else {
      return;  // ASCII reads the same in both
    }
    lines.push_back({line, form});
  });
  windows1251_ = windows1251 > utf8;
  for (const Read& read : lines) {
    if ((read.form == LineForm::kWindows1251) != windows1251_) {
      kept_.emplace(Utf8ToUnicode(read.line, Escapes::kReversible), std::string(read.line));
    }
  }
}

std::string TextForm::Written(std::string edited) const {
  if (!windows1251_ && kept_.empty()) return edited;
  std::string out;
  out.reserve(edited.size());
  ForEachLine(edited, [&](std::string_view line, std::string_view lineEnd) {
    const std::string unicode = Utf8ToUnicode(line, Escapes::kReversible);
    std::string windows1251;
    if (const auto kept = kept_.find(unicode); kept != kept_.end()) {
      out += kept->second;
    } else if (windows1251_ && parts::EncodeWindows1251(unicode, windows1251) &&
               Utf8ToUnicode(windows1251, Escapes::kReversible) == unicode) {
      out += windows1251;
    } else {
      out.append(line);
    }
    out.append(lineEnd);
  });
  return out;
}

}  // namespace code_page
