#include "files/code_page.h"

#include "files/system.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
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

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendEscape(std::string& out, unsigned char byte) { AppendUtf8(out, kEscapeFirst + byte); }

// The length of the well-formed UTF-8 sequence at p (1 to 4) and its code point, or 0 when
// the bytes there are no such sequence (a stray continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF, a sequence cut short).
std::size_t Utf8Sequence(const unsigned char* p, std::size_t available, char32_t& cp) {
  const unsigned char lead = p[0];
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  std::size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (available < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = p[k];
    if (c < low || c > high) return 0;
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  return length;
}

// Skips a run of ASCII bytes eight at a time; the lists are mostly ASCII.
std::size_t SkipAscii(const unsigned char* p, std::size_t i, std::size_t n) {
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// One character of UTF-8 code-page text: a well-formed sequence, or a single invalid byte.
// A character of the escapes' corner counts as one, as the page gets it, though a widget
// shows its bytes.
std::size_t Utf8Unit(const unsigned char* p, std::size_t available) {
  char32_t cp;
  return std::max<std::size_t>(Utf8Sequence(p, available, cp), 1);
}

// What becomes of a byte that is no character: its reversible escape wherever the text
// may come back (the widgets), U+FFFD where it goes out for good (the page).
enum class Escapes { kReversible, kReplaced };

void AppendNoCharacter(std::string& out, unsigned char byte, Escapes escapes) {
  if (escapes == Escapes::kReversible) {
    AppendEscape(out, byte);
  } else {
    AppendUtf8(out, 0xFFFD);
  }
}

// Appends the Unicode of valid UTF-8; false, at the first ill-formed sequence, when the
// text is not valid UTF-8 (out then holds part of it).
bool AppendValidUtf8(std::string_view text, std::string& out, Escapes escapes) {
  const unsigned char* p = Bytes(text);
  const std::size_t n = text.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    i = SkipAscii(p, i, n);
    if (i == n) break;
    char32_t cp;
    const std::size_t length = Utf8Sequence(p + i, n - i, cp);
    if (length == 0) return false;
    // The page gets such a character as it is; a widget gets its bytes as escapes.
    if (IsEscape(cp) && escapes == Escapes::kReversible) {
      out.append(text.data() + run, i - run);
      for (std::size_t k = 0; k < length; ++k) AppendEscape(out, p[i + k]);
      run = i + length;
    }
    i += length;
  }
  out.append(text.data() + run, n - run);
  return true;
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
      char32_t cp;
      const std::size_t length = Utf8Sequence(p + from, n - from, cp);
      if (length == 0 || (IsEscape(cp) && !escapesMayStand)) return false;
      from += length;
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

// Windows-1251, the code page of the program's own texts and of lists made on the
// original platform: the characters of the bytes 80 to FF; 98 has none.
constexpr std::array<char16_t, 128> kWindows1251 = [] {
  std::array<char16_t, 128> table = {
      0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
      0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
      0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
      0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
      0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
      0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
      0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
      0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
  };
  // C0 to FF: А to я.
  for (std::size_t b = 0x40; b < 0x80; ++b) table[b] = static_cast<char16_t>(0x0410 + b - 0x40);
  return table;
}();

void AppendWindows1251(std::string_view text, std::string& out, Escapes escapes) {
  for (const unsigned char byte : text) {
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (const char16_t cp = kWindows1251[byte - 0x80]; cp != 0) {
      AppendUtf8(out, cp);
    } else {
      AppendNoCharacter(out, byte, escapes);
    }
  }
}

// Windows-1251 bytes for Unicode whose every character has one, an escape its byte.
bool EncodeWindows1251(std::string_view utf8, std::string& out) {
  const unsigned char* p = Bytes(utf8);
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    const std::size_t length = Utf8Sequence(p + i, utf8.size() - i, cp);
    if (length == 0) return false;
    i += length;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (IsEscape(cp)) {
      out += static_cast<char>(cp - kEscapeFirst);
    } else {
      const auto* found = std::find(kWindows1251.begin(), kWindows1251.end(), cp);
      if (found == kWindows1251.end()) return false;
      out += static_cast<char>(0x80 + (found - kWindows1251.begin()));
    }
  }
  return true;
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

// Under UTF-8 a line that is not valid UTF-8 comes from the original platform: it is read
// as Windows-1251. Valid lines are UTF-8, as they stand.
std::string Utf8ToUnicode(std::string_view text, Escapes escapes) {
  std::string out;
  files_system::ReserveLarge(out, text.size());
  // Nearly always: valid UTF-8, which is its own Unicode, copied as it is checked.
  const auto copyUpTo = [&](std::size_t end) {
    out.append(text.data() + out.size(), end - out.size());
  };
  if (DecodesToItself(text, escapes == Escapes::kReplaced, copyUpTo)) {
    copyUpTo(text.size());
    return out;
  }
  out.clear();
  ForEachLine(text, [&](std::string_view line, std::string_view lineEnd) {
    const std::size_t before = out.size();
    if (!AppendValidUtf8(line, out, escapes)) {
      out.resize(before);
      AppendWindows1251(line, out, escapes);
    }
    out.append(lineEnd);
  });
  return out;
}

// UTF-8 with every escape as its byte again; ill-formed input becomes "?". Tells whether
// an escape was there.
std::string Utf8WithEscapedBytes(std::string_view utf8, bool& escaped) {
  const unsigned char* p = Bytes(utf8);
  const std::size_t n = utf8.size();
  std::string out;
  out.reserve(n);
  escaped = false;
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < n) {
    i = SkipAscii(p, i, n);
    if (i == n) break;
    char32_t cp;
    const std::size_t length = Utf8Sequence(p + i, n - i, cp);
    if (length == 0) {
      out.append(utf8.data() + run, i - run);
      out += '?';
      run = i + 1;
      i += 1;
      continue;
    }
    // Only bytes from 80 up are ever invalid in UTF-8; the escapes below that are plain
    // characters here.
    if (cp >= kEscapeFirst + 0x80 && cp <= kEscapeLast) {
      out.append(utf8.data() + run, i - run);
      out += static_cast<char>(cp - kEscapeFirst);
      run = i + length;
      escaped = true;
    }
    i += length;
  }
  out.append(utf8.data() + run, n - run);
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
  explicit Utf8Line(std::string_view line) : line_(line), windows1251_(!IsValidUtf8(line)) {}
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
  std::string upper;
  for (const char c : name) {
    upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return upper == "UTF-8" || upper == "UTF8";
}

struct State {
  std::string name = "UTF-8";
  bool utf8 = true;
  // Null for UTF-8, which is converted here.
  std::unique_ptr<files_system::CodePageConverter> converter;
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

using Converter = files_system::CodePageConverter;

// Decodes one whole piece of text.
Converter::Result Decode(const State& state, std::string_view in, std::string& out) {
  return state.converter->Decode(in, out);
}

// Encodes one whole piece of text; false when it does not convert completely.
bool Encode(const State& state, std::string_view in, std::string& out) {
  out.clear();
  return state.converter->Encode(in, out) == in.size();
}

bool HasEscape(std::string_view utf8) {
  const unsigned char* p = Bytes(utf8);
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    const std::size_t length = Utf8Sequence(p + i, utf8.size() - i, cp);
    if (length == 0 || IsEscape(cp)) return true;
    i += length;
  }
  return false;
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

bool OneCodePoint(std::string_view utf8) {
  char32_t cp;
  return !utf8.empty() && Utf8Sequence(Bytes(utf8), utf8.size(), cp) == utf8.size();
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
    files_system::ReserveLarge(out, size + 3);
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
    char32_t cp;
    const std::size_t length = Utf8Sequence(Bytes(run), run.size(), cp);
    run.remove_prefix(std::max<std::size_t>(length, 1));
    out += '?';
  }
}

// Here every escape is a byte again: outside UTF-8 even a byte below 80 may be invalid.
std::string CodePageFromUnicode(const State& state, std::string_view utf8) {
  const unsigned char* p = Bytes(utf8);
  const std::size_t n = utf8.size();
  std::string out;
  out.reserve(n);
  std::size_t run = 0;
  std::size_t i = 0;
  auto flush = [&](std::size_t end) {
    if (end > run) EncodeRun(*state.converter, utf8.substr(run, end - run), out);
  };
  while (i < n) {
    char32_t cp;
    const std::size_t length = Utf8Sequence(p + i, n - i, cp);
    if (length == 0 || IsEscape(cp)) {
      flush(i);
      out += length == 0 ? '?' : static_cast<char>(cp - kEscapeFirst);
      i += length == 0 ? 1 : length;
      run = i;
    } else {
      i += length;
    }
  }
  flush(n);
  return out;
}

}  // namespace

void SelectFromLocale() {
  const std::string codeset = files_system::SystemCodePage();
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
  next.converter = files_system::OpenCodePage(codeset);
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

std::string ThroughWidget(std::string_view text) {
  const State& state = TheState();
  if (!state.utf8 || IsValidUtf8(text)) return std::string(text);
  return Utf8FromUnicode(Utf8ToUnicode(text, Escapes::kReversible));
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
