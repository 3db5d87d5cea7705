#include "files/code_page.h"

#include "files/system.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cstdint>
#include <cstring>
#include <stdexcept>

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

// One character of UTF-8 code-page text: a well-formed sequence, or a single byte that is
// either invalid or part of a sequence for an escape code point (escaped byte by byte, so
// that it comes back as those bytes).
std::size_t Utf8Unit(const unsigned char* p, std::size_t available, bool& escaped) {
  char32_t cp;
  const std::size_t length = Utf8Sequence(p, available, cp);
  escaped = length == 0 || IsEscape(cp);
  return escaped ? 1 : length;
}

std::string Utf8ToUnicode(std::string_view text) {
  const unsigned char* p = Bytes(text);
  const std::size_t n = text.size();
  std::string out;
  out.reserve(n);
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    i = SkipAscii(p, i, n);
    if (i == n) break;
    bool escaped;
    const std::size_t length = Utf8Unit(p + i, n - i, escaped);
    if (escaped) {
      out.append(text.data() + run, i - run);
      AppendEscape(out, p[i]);
      run = i + 1;
    }
    i += length;
  }
  out.append(text.data() + run, n - run);
  return out;
}

std::string Utf8FromUnicode(std::string_view utf8) {
  const unsigned char* p = Bytes(utf8);
  const std::size_t n = utf8.size();
  std::string out;
  out.reserve(n);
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
    }
    i += length;
  }
  out.append(utf8.data() + run, n - run);
  return out;
}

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
std::size_t CodePageUnit(const State& state, std::string_view bytes, std::string* out) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (state.singleByte) {
    if (out) out->append(state.utf8Of[byte].data(), state.utf8Length[byte]);
    return 1;
  }
  std::string decoded;
  std::string encoded;
  const std::size_t longest = std::min<std::size_t>(bytes.size(), 16);
  for (std::size_t length = 1; length <= longest; ++length) {
    const Converter::Result result = Decode(state, bytes.substr(0, length), decoded);
    if (result == Converter::Result::kDone) {
      if (!decoded.empty() && !HasEscape(decoded) && Encode(state, decoded, encoded) &&
          encoded == bytes.substr(0, length)) {
        if (out) *out += decoded;
        return length;
      }
      break;
    }
    if (result != Converter::Result::kIncomplete) break;  // not a character cut short
  }
  if (out) AppendEscape(*out, byte);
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
    if (decoded.empty()) AppendEscape(decoded, static_cast<unsigned char>(b));
    std::memcpy(state.utf8Of[static_cast<std::size_t>(b)].data(), decoded.data(), decoded.size());
    state.utf8Length[static_cast<std::size_t>(b)] = static_cast<unsigned char>(decoded.size());
  }
}

std::string CodePageToUnicode(const State& state, std::string_view text) {
  std::string out;
  if (state.singleByte) {
    // Sized first, then filled: a table look-up a byte.
    std::size_t size = 0;
    for (const unsigned char byte : text) size += state.utf8Length[byte];
    // Room for the last copy of all four bytes.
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
  for (std::size_t i = 0; i < text.size();) i += CodePageUnit(state, text.substr(i), &out);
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
  return state.utf8 ? Utf8ToUnicode(text) : CodePageToUnicode(state, text);
}

std::string FromUnicode(std::string_view utf8) {
  const State& state = TheState();
  return state.utf8 ? Utf8FromUnicode(utf8) : CodePageFromUnicode(state, utf8);
}

std::size_t Length(std::string_view text) {
  const State& state = TheState();
  if (!state.utf8 && state.singleByte) return text.size();
  const unsigned char* p = Bytes(text);
  const std::size_t n = text.size();
  std::size_t count = 0;
  for (std::size_t i = 0; i < n;) {
    if (state.utf8) {
      const std::size_t ascii = SkipAscii(p, i, n);
      count += ascii - i;
      i = ascii;
      if (i == n) break;
      bool escaped;
      i += Utf8Unit(p + i, n - i, escaped);
    } else {
      i += CodePageUnit(state, text.substr(i), nullptr);
    }
    ++count;
  }
  return count;
}

std::string Left(std::string_view text, std::size_t count) {
  const State& state = TheState();
  if (!state.utf8 && state.singleByte) return std::string(text.substr(0, count));
  const unsigned char* p = Bytes(text);
  std::size_t i = 0;
  for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) {
    if (state.utf8) {
      bool escaped;
      i += Utf8Unit(p + i, text.size() - i, escaped);
    } else {
      i += CodePageUnit(state, text.substr(i), nullptr);
    }
  }
  return std::string(text.substr(0, i));
}

}  // namespace code_page
