/*
 * Pins down how counter text becomes a 32-bit number and back. The reading test runs a table of
 * inputs through ReadCounterText, expecting either a value or an EConvertError that quotes the
 * input. The writing test checks IntToStr's exact text and then feeds it back to the reader, so
 * the two functions are held to each other.
 */
#include "files/counter_text.h"

#include "files/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct ReadCase {
  std::string text;
  std::optional<std::int32_t> value;  // none: invalid
};

TEST(CounterText, ReadingRule) {
  // Decimal text must fit the signed range, so 2147483648 fails while -2147483648 passes.
  // Hexadecimal text fills the 32 bits instead: $FFFFFFFF is -1, its negation is 1, and -$80000000
  // wraps back to kMin. Leading zeros do not count towards the width, but a ninth significant
  // digit, as in $100000000, is refused. Spaces are accepted only in front.
  const ReadCase cases[] = {
      {"42", 42},
      {"  42", 42},
      {"42 ", std::nullopt},
      {"+7", 7},
      {"007", 7},
      {"-0", 0},
      {"$1F", 31},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0X10", 16},
      {"$abcdef", 0xABCDEF},
      {"-$10", -16},
      {"+$10", 16},
      {"  -x1", -1},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$7FFFFFFF", kMax},
      {"$80000000", kMin},
      {"-$80000000", kMin},
      {"$000000000001", 1},
      {"$100000000", std::nullopt},
      {"$FFFFFFFF0", std::nullopt},
      {"- 5", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"2147483647", kMax},
      {"+2147483647", kMax},
      {"2147483648", std::nullopt},
      {"+2147483648", std::nullopt},
      {"-2147483648", kMin},
      {"-0002147483648", kMin},
      {"-2147483649", std::nullopt},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0", 0},
      {"00", 0},
      {"$", std::nullopt},
      {"x", std::nullopt},
      {"0x", std::nullopt},
      {"-$", std::nullopt},
      {"00x1", std::nullopt},
      {"$ 1", std::nullopt},
      {"$1G", std::nullopt},
      {"0x-1", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"++5", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"   ", std::nullopt},
      {"\t5", std::nullopt},
      {"5\r\n", std::nullopt},
      {"5\n", std::nullopt},
      {"1.0", std::nullopt},
      {"1,000", std::nullopt},
      {" + 5", std::nullopt},
      {"5 5", std::nullopt},
      {"h10", std::nullopt},
      {"10h", std::nullopt},
      {"\xef\xbb\xbf"s + "7", std::nullopt},  // a byte-order mark
      {"\xd9\xa3", std::nullopt},             // ARABIC-INDIC DIGIT THREE is no digit here
  };
  for (const auto& c : cases) {
    const std::string shown = testing::PrintToString(c.text);
    if (c.value) {
      // An unexpected exception is reported with its input, and the remaining cases still run.
      EXPECT_NO_THROW(EXPECT_EQ(ReadCounterText(c.text), *c.value) << shown) << shown;
      continue;
    }
    try {
      const std::int32_t value = ReadCounterText(c.text);
      // Reached only when nothing was thrown; without it a wrongly accepted text would pass
      // unnoticed.
      ADD_FAILURE() << shown << " read as " << value;
    } catch (const EConvertError& e) {
      // The message shows the whole text, as it was read.
      EXPECT_EQ(e.what(), "'" + c.text + "' is not a valid integer value") << shown;
    }
  }
}

TEST(CounterText, WritingRule) {
  const struct {
    std::int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {150, "150"}, {kMax, "2147483647"}, {kMin, "-2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntToStr(c.value), c.text);
    // The round trip includes kMin, whose digits without the sign would be out of range.
    EXPECT_EQ(ReadCounterText(IntToStr(c.value)), c.value);
  }
}

}  // namespace
