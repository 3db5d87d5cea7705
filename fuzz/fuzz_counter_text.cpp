// The counter-text reading rule on any text: it gives a value or the invalid-integer
// failure, agrees with the C library on what it reads, and reads back what it writes.
#include "files/counter_text.h"

#include "files/errors.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// An empty string fails, so a lone sign or a bare prefix such as "0x" is no number.
bool AllOf(const std::string& s, bool (*test)(char)) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!test(c)) return false;
  }
  return true;
}

// What the text should read as, worked out with strtoll/strtoull.
std::optional<std::int32_t> Expected(const std::string& text) {
  // Skips leading spaces only; a tab stays in the text and makes it invalid, as does a space after
  // the sign.
  std::size_t pos = text.find_first_not_of(' ');
  if (pos == std::string::npos) return std::nullopt;
  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';
  const std::string rest = text.substr(pos);

  if (AllOf(rest, IsDigit)) {
    errno = 0;
    // The sign goes into the parse, so "-2147483648" passes while "2147483648" is out of range.
    const long long value = std::strtoll((negative ? "-" + rest : rest).c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }

  std::size_t prefix = 0;
  if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0) {
    prefix = 2;
  } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    prefix = 1;
  }
  if (prefix == 0) return std::nullopt;
  const std::string digits = rest.substr(prefix);
  if (!AllOf(digits, IsHexDigit)) return std::nullopt;
  const std::size_t significant = digits.find_first_not_of('0');
  // Leading zeros don't count towards the eight digits that fit 32 bits: "0x00000000FF" reads as
  // 255, "$100000000" is refused.
  if (significant != std::string::npos && digits.size() - significant > 8) return std::nullopt;
  auto bits = static_cast<std::uint32_t>(std::strtoull(digits.c_str(), nullptr, 16));
  // Unsigned negation wraps without overflow: "$FFFFFFFF" reads as -1, "-$FFFFFFFF" as 1.
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<std::int32_t> value;
  try {
    value = ReadCounterText(text);
  } catch (const EConvertError& e) {
    // A NUL would cut the message short when read as a C string, so such texts skip this
    // comparison; the value check below still covers them.
    if (text.find('\0') == std::string::npos &&
        e.what() != "'" + text + "' is not a valid integer value") {
      std::abort();
    }
  }
  // After a caught failure value is still empty, which matches only an expected refusal.
  if (value != Expected(text)) std::abort();
  if (value && ReadCounterText(IntToStr(*value)) != *value) std::abort();
  return 0;
}
