#include "text/code_page_parts.h"

#include <algorithm>

namespace code_page::parts {
namespace {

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

}  // namespace

// Decodes one whole piece of text.
Converter::Result Decode(const State& state, std::string_view in, std::string& out) {
  return state.converter->Decode(in, out);
}

// Encodes one whole piece of text; false when it does not convert completely.
bool Encode(const State& state, std::string_view in, std::string& out) {
  out.clear();
  return state.converter->Encode(in, out) == in.size();
}

// A character at a time: the converter's own, or the table's where it may serve.
std::string ConvertedToUnicode(const State& state, std::string_view text, Escapes escapes) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    i += CodePageUnit(state, text.substr(i), &out, escapes);
  }
  return out;
}

// Here every escape is a byte again: outside UTF-8 even a byte below 80 may be invalid, and
// even ASCII goes through the converter.
std::string ConvertedFromUnicode(const State& state, std::string_view unicode) {
  const unsigned char* p = utf8::Bytes(unicode);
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

std::size_t ConvertedLength(const State& state, std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    i += CodePageUnit(state, text.substr(i), nullptr);
  }
  return count;
}

std::size_t ConvertedPrefixBytes(const State& state, std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) {
    i += CodePageUnit(state, text.substr(i), nullptr);
  }
  return i;
}

}  // namespace code_page::parts
