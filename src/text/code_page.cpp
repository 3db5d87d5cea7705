#include "text/code_page.h"

#include "text/ascii.h"
#include "text/system.h"
#include "text/utf8.h"
#include "text/windows1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace code_page {
namespace {

// Bytes that are not valid in the code page are carried as U+10FC00 plus the byte, a
// corner of the last private-use plane that no real text uses.
constexpr char32_t kEscapeFirst = 0x10FC00;
constexpr char32_t kEscapeLast = 0x10FCFF;

bool IsEscape(char32_t cp) { return cp >= kEscapeFirst && cp <= kEscapeLast; }

using utf8::Bytes;
using utf8::Take;

void AppendEscape(std::string& out, unsigned char byte) { utf8::Append(out, kEscapeFirst + byte); }

// One character of UTF-8 code-page text: a well-formed sequence, or a single invalid byte.
// A character of the escapes' corner counts as one, as the page gets it, though a widget
// shows its bytes.
std::size_t Utf8Unit(const unsigned char* p, std::size_t available) {
  return utf8::Decode(p, available).Step();
}

// What becomes of a byte that is no character: its reversible escape wherever the text
// may come back (the widgets), U+FFFD where it goes out for good (the page).
enum class Escapes { kReversible, kReplaced };

void AppendNoCharacter(std::string& out, unsigned char byte, Escapes escapes) {
  if (escapes == Escapes::kReversible) {
    AppendEscape(out, byte);
  } else {
    utf8::Append(out, 0xFFFD);
  }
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

bool IsValidUtf8(std::string_view text) {
  return DecodesToItself(text, true, [](std::size_t) {});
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

bool IsUtf8Name(const std::string& name) {
  return ascii::EqualIgnoringCase(name, "UTF-8") || ascii::EqualIgnoringCase(name, "UTF8");
}

struct State {
  std::string name = "UTF-8";
  bool utf8 = true;
  // Null for UTF-8, which is converted here.
  std::unique_ptr<text_system::CodePageConverter> converter;
  // For a single-byte code page, the UTF-8 of each byte: its character, or its escape.
  bool singleByte = false;
  std::array<std::array<char, 4>, 256> utf8Of{};
  std::array<unsigned char, 256> utf8Length{};
  std::array<bool, 256> noCharacter{};
};

State& TheState() {
  static State state;
  return state;
}

using Converter = text_system::CodePageConverter;

// Decodes one whole piece of text.
Converter::Result Decode(const State& state, std::string_view in, std::string& out) {
  return state.converter->Decode(in, out);
}

// Encodes one whole piece of text; false when it does not convert completely.
bool Encode(const State& state, std::string_view in, std::string& out) {
  out.clear();
  return state.converter->Encode(in, out) == in.size();
}

bool HasEscape(std::string_view unicode) {
  return !utf8::All(unicode, [](const utf8::Char& c) { return c.length != 0 && !IsEscape(c.cp); });
}

// Decodes the character at the start of bytes in a code page other than UTF-8: its length,
// and its UTF-8 appended to out when given. A byte that starts no character, or a
// character that would not come back as the same bytes, is escaped alone.
std::size_t CodePageUnit(const State& state, std::string_view bytes, std::string* out,
                         Escapes escapes = Escapes::kReversible) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (state.singleByte) {
    if (!out) return 1;
    if (state.noCharacter[byte]) {
      AppendNoCharacter(*out, byte, escapes);
    } else {
      out->append(state.utf8Of[byte].data(), state.utf8Length[byte]);
    }
    return 1;
  }
  std::string decoded;
  std::string encoded;
  const std::size_t longest = std::min<std::size_t>(bytes.size(), 16);
  for (std::size_t length = 1; length <= longest; ++length) {
    const Converter::Result result = Decode(state, bytes.substr(0, length), decoded);
    if (result == Converter::Result::kDone) {
      // The page may get a character in the escapes' corner as it is.
      if (!decoded.empty() && (escapes == Escapes::kReplaced || !HasEscape(decoded)) &&
          Encode(state, decoded, encoded) && encoded == bytes.substr(0, length)) {
        if (out) *out += decoded;
        return length;
      }
      break;
    }
    if (result != Converter::Result::kIncomplete) break;  // not a character cut short
  }
  if (out) AppendNoCharacter(*out, byte, escapes);
  return 1;
}

bool OneCodePoint(std::string_view unicode) {
  return !unicode.empty() && utf8::DecodeAt(unicode, 0).length == unicode.size();
}

void BuildSingleByteTable(State& state) {
  state.singleByte = true;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    std::string decoded;
    std::string encoded;
    const Converter::Result result = Decode(state, std::string_view(&byte, 1), decoded);
    if (result == Converter::Result::kDone) {
      // A byte is kept as its character only when that is one code point that encodes
      // back to the same byte; any other byte is carried as an escape.
      if (!OneCodePoint(decoded) || HasEscape(decoded) || !Encode(state, decoded, encoded) ||
          encoded != std::string(1, byte)) {
        decoded.clear();
      }
    } else {
      decoded.clear();
    }
    if (result == Converter::Result::kIncomplete) {
      // A byte that starts a longer character: not a single-byte code page.
      state.singleByte = false;
      return;
    }
    state.noCharacter[static_cast<std::size_t>(b)] = decoded.empty();
    if (decoded.empty()) AppendEscape(decoded, static_cast<unsigned char>(b));
    std::memcpy(state.utf8Of[static_cast<std::size_t>(b)].data(), decoded.data(), decoded.size());
    state.utf8Length[static_cast<std::size_t>(b)] = static_cast<unsigned char>(decoded.size());
  }
}

std::string CodePageToUnicode(const State& state, std::string_view text, Escapes escapes) {
  std::string out;
  if (state.singleByte && escapes == Escapes::kReversible) {
    // Sized first, then filled: a table look-up a byte.
    std::size_t size = 0;
    for (const unsigned char byte : text) size += state.utf8Length[byte];
    // Room for the last copy of all four bytes.
    text_system::ReserveLarge(out, size + 3);
    out.resize(size + 3);
    char* dst = out.data();
    for (const unsigned char byte : text) {
      std::memcpy(dst, state.utf8Of[byte].data(), 4);
      dst += state.utf8Length[byte];
    }
    out.resize(size);
    return out;
  }
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    i += CodePageUnit(state, text.substr(i), &out, escapes);
  }
  return out;
}

// Encodes a run of well-formed UTF-8 without escapes; a character the code page cannot
// hold becomes "?".
void EncodeRun(const Converter& converter, std::string_view run, std::string& out) {
  while (!run.empty()) {
    run.remove_prefix(converter.Encode(run, out));
    if (run.empty()) break;
    run.remove_prefix(utf8::DecodeAt(run, 0).Step());
    out += '?';
  }
}

// Here every escape is a byte again: outside UTF-8 even a byte below 80 may be invalid, and
// even ASCII goes through the converter.
std::string CodePageFromUnicode(const State& state, std::string_view unicode) {
  const unsigned char* p = Bytes(unicode);
  const std::size_t n = unicode.size();
  std::string out;
  out.reserve(n);
  std::size_t run = 0;
  std::size_t i = 0;
  auto flush = [&](std::size_t end) {
    if (end > run) EncodeRun(*state.converter, unicode.substr(run, end - run), out);
  };
  while (i < n) {
    const utf8::Char c = utf8::Decode(p + i, n - i);
    if (c.length == 0 || IsEscape(c.cp)) {
      flush(i);
      out += c.length == 0 ? '?' : static_cast<char>(c.cp - kEscapeFirst);
      run = i + c.Step();
    }
    i += c.Step();
  }
  flush(n);
  return out;
}

}  // namespace

void SelectFromLocale() {
  const std::string codeset = text_system::SystemCodePage();
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
      codeset == "US-ASCII" || codeset == "646") {
    Select("UTF-8");
    return;
  }
  try {
    Select(codeset);
  } catch (const std::invalid_argument&) {
    Select("UTF-8");
  }
}

void Select(const std::string& codeset) {
  State next;
  if (IsUtf8Name(codeset)) {
    TheState() = std::move(next);
    return;
  }
  next.name = codeset;
  next.utf8 = false;
  next.converter = text_system::OpenCodePage(codeset);
  if (!next.converter) {
    throw std::invalid_argument("unsupported code page " + codeset);
  }
  BuildSingleByteTable(next);
  TheState() = std::move(next);
}

const std::string& Current() { return TheState().name; }

bool IsUtf8() { return TheState().utf8; }

std::string ToUnicode(std::string_view text) {
  const State& state = TheState();
  return state.utf8 ? Utf8ToUnicode(text, Escapes::kReversible)
                    : CodePageToUnicode(state, text, Escapes::kReversible);
}

std::string ToPageUnicode(std::string_view text) {
  const State& state = TheState();
  return state.utf8 ? Utf8ToUnicode(text, Escapes::kReplaced)
                    : CodePageToUnicode(state, text, Escapes::kReplaced);
}

std::string FromUnicode(std::string_view utf8) {
  const State& state = TheState();
  return state.utf8 ? Utf8FromUnicode(utf8) : CodePageFromUnicode(state, utf8);
}

TextForm::TextForm(std::string_view text) {
  if (!TheState().utf8 || IsValidUtf8(text)) return;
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
    } else if (windows1251_ && EncodeWindows1251(unicode, windows1251) &&
               Utf8ToUnicode(windows1251, Escapes::kReversible) == unicode) {
      out += windows1251;
    } else {
      out.append(line);
    }
    out.append(lineEnd);
  });
  return out;
}

std::size_t Length(std::string_view text) {
  const State& state = TheState();
  if (!state.utf8 && state.singleByte) return text.size();
  std::size_t count = 0;
  if (state.utf8) {
    ForEachLine(text, [&](std::string_view line, std::string_view lineEnd) {
      count += Utf8Line(line).Length() + lineEnd.size();
    });
    return count;
  }
  for (std::size_t i = 0; i < text.size(); ++count) {
    i += CodePageUnit(state, text.substr(i), nullptr);
  }
  return count;
}

std::string Left(std::string_view text, std::size_t count) {
  const State& state = TheState();
  if (!state.utf8 && state.singleByte) return std::string(text.substr(0, count));
  std::size_t i = 0;
  if (state.utf8) {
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
    return std::string(text.substr(0, i));
  }
  for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) {
    i += CodePageUnit(state, text.substr(i), nullptr);
  }
  return std::string(text.substr(0, i));
}

}  // namespace code_page
