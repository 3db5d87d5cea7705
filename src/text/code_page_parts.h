#pragma once

// The code page's own parts, shared by its files and by nothing else:
//   code_page.cpp         the selected code page and the calls of code_page.h;
//   code_page_lines.cpp   a UTF-8 code page: each line read as UTF-8 or as Windows-1251,
//                         written back so that it reads the same, and an editor's form;
//   code_page_tables.cpp  a single-byte code page, read through a table of its 256 bytes;
//   code_page_iconv.cpp   any other code page, through the system's converter (iconv).

#include "text/system.h"
#include "text/utf8.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace code_page::parts {

// Bytes that are not valid in the code page are carried as U+10FC00 plus the byte, a
// corner of the last private-use plane that no real text uses.
constexpr char32_t kEscapeFirst = 0x10FC00;
constexpr char32_t kEscapeLast = 0x10FCFF;

inline bool IsEscape(char32_t cp) { return cp >= kEscapeFirst && cp <= kEscapeLast; }

inline void AppendEscape(std::string& out, unsigned char byte) {
  utf8::Append(out, kEscapeFirst + byte);
}

// Whether the Unicode holds an escape (or is not well-formed).
inline bool HasEscape(std::string_view unicode) {
  return !utf8::All(unicode, [](const utf8::Char& c) { return c.length != 0 && !IsEscape(c.cp); });
}

// What becomes of a byte that is no character: its reversible escape wherever the text
// may come back (the widgets), U+FFFD where it goes out for good (the page).
enum class Escapes { kReversible, kReplaced };

inline void AppendNoCharacter(std::string& out, unsigned char byte, Escapes escapes) {
  if (escapes == Escapes::kReversible) {
    AppendEscape(out, byte);
  } else {
    utf8::Append(out, 0xFFFD);
  }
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

// The selected code page (code_page.cpp).
State& TheState();

// A UTF-8 code page (code_page_lines.cpp).
bool IsValidUtf8(std::string_view text);
std::string Utf8ToUnicode(std::string_view text, Escapes escapes);
std::string Utf8FromUnicode(std::string_view utf8);
std::size_t Utf8Length(std::string_view text);
std::size_t Utf8PrefixBytes(std::string_view text, std::size_t count);

// A single-byte code page (code_page_tables.cpp): fills the state's table, or leaves
// singleByte false when the code page has longer characters.
void BuildSingleByteTable(State& state);
std::string SingleByteToUnicode(const State& state, std::string_view text);

// Through the converter (code_page_iconv.cpp), a character at a time where the table does
// not serve.
using Converter = text_system::CodePageConverter;
Converter::Result Decode(const State& state, std::string_view in, std::string& out);
bool Encode(const State& state, std::string_view in, std::string& out);
std::string ConvertedToUnicode(const State& state, std::string_view text, Escapes escapes);
std::string ConvertedFromUnicode(const State& state, std::string_view unicode);
std::size_t ConvertedLength(const State& state, std::string_view text);
std::size_t ConvertedPrefixBytes(const State& state, std::string_view text, std::size_t count);

}  // namespace code_page::parts
