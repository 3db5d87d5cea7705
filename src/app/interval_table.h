#pragma once

#include <array>
#include <cstdint>

// The posting timer's interval for a number of seconds: the seconds times 1000. A product
// that does not fit in 32 bits becomes the longest wait the timer takes, never a wrapped
// short one. A negative number of seconds whose product does fit is taken as unsigned, as it
// always was: a wait of 2^31 ms or more.
constexpr std::uint32_t IntervalMilliseconds(std::int32_t seconds) {
  const std::int64_t product = std::int64_t{seconds} * 1000;
  if (product > std::int64_t{UINT32_MAX} || product < std::int64_t{INT32_MIN}) return UINT32_MAX;
  if (product >= 0) return static_cast<std::uint32_t>(product);
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(product));
}

// The interval list: label (UTF-8), seconds written to the interval file, milliseconds.
struct TIntervalRow {
  const char* Label;
  const char* Seconds;
  std::uint32_t Milliseconds;
};
extern const std::array<TIntervalRow, 10> kIntervalTable;
