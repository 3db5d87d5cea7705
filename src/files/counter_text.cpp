#include "files/counter_text.h"

#include "files/errors.h"

#include <charconv>
#include <cstddef>
#include <optional>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits of a hexadecimal number up to the end of the text, built in 32 bits: a value
// above 0FFFFFFF before a digit is added would not fit, so up to FFFFFFFF is read.
std::optional<std::uint32_t> ReadHex(const std::string& text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = HexDigit(text[pos]);
    if (digit < 0 || value > 0x0FFFFFFFu) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Decimal digits up to the end of the text; the magnitude may reach 2147483648 (the
// negative end of the range), the caller checks the positive end.
std::optional<std::uint32_t> ReadDecimal(const std::string& text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 2147483648u) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::int32_t> ReadCounter(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::size_t hexStart = 0;
  if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
    hexStart = pos + 1;
  } else if (pos + 1 < text.size() && text[pos] == '0' &&
             (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    hexStart = pos + 2;
  }
  if (hexStart != 0) {
    const auto bits = ReadHex(text, hexStart);
    if (!bits) return std::nullopt;
    // The 32-bit pattern is the number; the sign negates it in 32 bits, so "-$80000000"
    // stays the smallest value.
    const std::uint32_t pattern = negative ? 0u - *bits : *bits;
    return static_cast<std::int32_t>(pattern);
  }
  const auto magnitude = ReadDecimal(text, pos);
  if (!magnitude || (!negative && *magnitude > 2147483647u)) return std::nullopt;
  return negative ? static_cast<std::int32_t>(0u - *magnitude)
                  : static_cast<std::int32_t>(*magnitude);
}

}  // namespace

std::int32_t ReadCounterText(const std::string& text) {
  if (const auto value = ReadCounter(text)) return *value;
  throw EConvertError("'" + text + "' is not a valid integer value");
}

std::string IntToStr(std::int32_t value) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}
