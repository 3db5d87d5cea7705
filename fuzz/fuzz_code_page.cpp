// The UTF-8 code page on any bytes: decoding gives well-formed UTF-8; a text whose lines
// are all UTF-8 encodes back to the same bytes, any other to the same characters; a cut
// never splits a character.
#include "text/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// glibc's decoder as the judge of well-formed UTF-8; also gives the code points.
bool Decode(const std::string& utf8, std::u32string& out) {
  static const iconv_t cd = ::iconv_open("UTF-32LE", "UTF-8");
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.assign(utf8.size() + 1, U'\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* dst = reinterpret_cast<char*>(out.data());
  std::size_t dstLeft = out.size() * sizeof(char32_t);
  if (::iconv(cd, &in, &inLeft, &dst, &dstLeft) == std::size_t(-1) || inLeft != 0) return false;
  out.resize(out.size() - dstLeft / sizeof(char32_t));
  return true;
}

bool IsEscape(char32_t c) { return c >= 0x10FC00 && c <= 0x10FCFF; }

// True when every line (up to a CR or LF) is well-formed UTF-8.
bool LinesAreUtf8(const std::string& text) {
  std::u32string ignored;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      if (!Decode(text.substr(start, i - start), ignored)) return false;
      start = i + 1;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string unicode = code_page::ToUnicode(bytes);
  std::u32string points;
  if (!Decode(unicode, points)) std::abort();
  const std::string saved = code_page::FromUnicode(unicode);
  const bool utf8Lines = LinesAreUtf8(bytes);
  if (utf8Lines ? saved != bytes : code_page::ToUnicode(saved) != unicode) std::abort();

  // The page gets well-formed text, a character for each one counted, and no escape
  // unless the text itself holds a character of the escapes' corner.
  std::u32string pagePoints;
  if (!Decode(code_page::ToPageUnicode(bytes), pagePoints)) std::abort();
  if (bytes.find("\xf4\x8f") == std::string::npos &&
      std::any_of(pagePoints.begin(), pagePoints.end(), IsEscape)) {
    std::abort();
  }
  const std::size_t length = code_page::Length(bytes);
  if (length != pagePoints.size()) std::abort();
  // A cut of a line that is not UTF-8 is a cut of its bytes, which may then read as
  // UTF-8: the rest holds for UTF-8 lines.
  if (!utf8Lines) return 0;
  const std::size_t cut = size == 0 ? 0 : data[0] % (length + 2);
  const std::string left = code_page::Left(bytes, cut);
  if (bytes.compare(0, left.size(), left) != 0) std::abort();
  if (code_page::Length(left) != std::min(cut, length)) std::abort();
  const std::string leftUnicode = code_page::ToUnicode(left);
  if (unicode.compare(0, leftUnicode.size(), leftUnicode) != 0) std::abort();

  // Well-formed text without escape code points goes to the code page and back unchanged.
  std::u32string input;
  if (Decode(bytes, input) && std::none_of(input.begin(), input.end(), IsEscape)) {
    if (code_page::ToUnicode(code_page::FromUnicode(bytes)) != bytes) std::abort();
  }
  return 0;
}
