// The UTF-8 code page on any bytes: decoding gives well-formed UTF-8 that encodes back to
// the same bytes, and a cut never splits a character.
#include "files/code_page.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string unicode = code_page::ToUnicode(bytes);
  std::u32string points;
  if (!Decode(unicode, points)) std::abort();
  if (code_page::FromUnicode(unicode) != bytes) std::abort();

  const std::size_t length = code_page::Length(bytes);
  if (length != points.size()) std::abort();
  const std::size_t cut = size == 0 ? 0 : data[0] % (length + 2);
  const std::string left = code_page::Left(bytes, cut);
  if (bytes.compare(0, left.size(), left) != 0) std::abort();
  if (code_page::Length(left) != std::min(cut, length)) std::abort();
  const std::string leftUnicode = code_page::ToUnicode(left);
  if (unicode.compare(0, leftUnicode.size(), leftUnicode) != 0) std::abort();

  // Well-formed text without escape code points goes to the code page and back unchanged.
  std::u32string input;
  if (Decode(bytes, input) && std::none_of(input.begin(), input.end(), [](char32_t c) {
        return c >= 0x10FC00 && c <= 0x10FCFF;
      })) {
    if (code_page::ToUnicode(code_page::FromUnicode(bytes)) != bytes) std::abort();
  }
  return 0;
}
