#include "text/windows1251.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace windows1251 {
namespace {

// The characters of the bytes 80 to FF; 98 has none.
constexpr std::array<char16_t, 128> kHigh = [] {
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

}  // namespace

char32_t ToUnicode(unsigned char byte) { return byte < 0x80 ? byte : kHigh[byte - 0x80]; }

int FromUnicode(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  // А to я first: most of any Cyrillic text.
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(0xC0 + (cp - 0x0410));
  if (cp == 0 || cp > 0xFFFF) return -1;
  const auto* found = std::find(kHigh.begin(), kHigh.end(), static_cast<char16_t>(cp));
  return found == kHigh.end() ? -1 : static_cast<int>(0x80 + (found - kHigh.begin()));
}

}  // namespace windows1251
