#include "text/code_page_parts.h"

#include <cstring>

namespace code_page::parts {
namespace {

bool OneCodePoint(std::string_view unicode) {
  return !unicode.empty() && utf8::DecodeAt(unicode, 0).length == unicode.size();
}

}  // namespace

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

std::string SingleByteToUnicode(const State& state, std::string_view text) {
  std::string out;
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

}  // namespace code_page::parts
