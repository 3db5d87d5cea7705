#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// UTF-8, the one codec of the program: the strict decoder (well-formed sequences only, as
// Unicode defines them), the encoder, and one walk over a text that skips ASCII and hands
// every other character to its caller.
namespace utf8 {

// The character at one place of a text: its code point and its length in bytes (1 to 4),
// or a length of 0 where the bytes there are no well-formed sequence (a stray
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a sequence cut
// short); cp is then that one byte.
struct Char {
  char32_t cp;
  std::size_t length;
  // The bytes to step over: an ill-formed byte is one.
  std::size_t Step() const { return length == 0 ? 1 : length; }
};

// The character at p, with available bytes there (at least one).
inline Char Decode(const unsigned char* p, std::size_t available) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t cp;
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
    return {lead, 0};
  }
  if (available < length) return {lead, 0};
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = p[k];
    if (c < low || c > high) return {lead, 0};
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, length};
}

inline const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The character that begins at byte i of text (i < text.size()).
inline Char DecodeAt(std::string_view text, std::size_t i) {
  return Decode(Bytes(text) + i, text.size() - i);
}

// Appends the UTF-8 form of a code point.
void Append(std::string& out, char32_t cp);

// Skips the ASCII bytes from i on, eight at a time; the lists are mostly ASCII. Gives the
// place of the first other byte, or n.
inline std::size_t SkipAscii(const unsigned char* p, std::size_t i, std::size_t n) {
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// What the walk does with a character other than ASCII.
enum class Take {
  kKeep,     // its bytes stay in the run that is copied as it is
  kReplace,  // the run so far is copied, then replace(c, out) writes what stands for it
  kStop,     // the walk ends: the text is not what the caller takes
};

// The walk: skip ASCII, decode, copy the run. Copies text to out, except that every
// character other than ASCII (and every ill-formed byte, as a Char of length 0) is first
// judged: judge(c) gives what is done with it. Gives false when the judge stopped the walk
// (out then holds part of the text).
template <typename Judge, typename Replace>
bool Rewrite(std::string_view text, std::string& out, Judge judge, Replace replace) {
  const unsigned char* p = Bytes(text);
  const std::size_t n = text.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    i = SkipAscii(p, i, n);
    if (i == n) break;
    const Char c = Decode(p + i, n - i);
    const Take take = judge(c);
    if (take == Take::kStop) return false;
    if (take == Take::kReplace) {
      out.append(text.data() + run, i - run);
      replace(c, out);
      run = i + c.Step();
    }
    i += c.Step();
  }
  out.append(text.data() + run, n - run);
  return true;
}

// True when judge(c) keeps every character other than ASCII: the walk without a copy.
template <typename Judge>
bool All(std::string_view text, Judge judge) {
  const unsigned char* p = Bytes(text);
  const std::size_t n = text.size();
  for (std::size_t i = SkipAscii(p, 0, n); i < n; i = SkipAscii(p, i, n)) {
    const Char c = Decode(p + i, n - i);
    if (!judge(c)) return false;
    i += c.Step();
  }
  return true;
}

}  // namespace utf8
