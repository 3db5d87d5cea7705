// Linked into the program only by the benchmark's build (AUTOPOSTER_BENCH_PROBE): reports on
// stderr how long each handler kept the others waiting, so that the harness can find the
// longest stall of the window's thread while a tweet is posted, and each exchange with the
// page's process (a script call and its answer), so that it can count and time the posting
// step's. One line a stretch or an exchange:
//   autoposter-stretch <start, ms since the epoch> <length, ms>
//   autoposter-exchange <start, ms since the epoch> <length, ms>
#include "ui/application.h"
#include "wx/webkit_page.h"

#include <chrono>
#include <cstdio>

namespace {

using Steady = std::chrono::steady_clock;

// The harness's clock is the wall clock; the stretches are measured on the steady one.
const auto kWallMinusSteady = std::chrono::duration_cast<std::chrono::microseconds>(
    std::chrono::system_clock::now().time_since_epoch() - Steady::now().time_since_epoch());

void Report(const char* what, Steady::time_point begin, Steady::time_point end) {
  const auto start =
      std::chrono::duration_cast<std::chrono::microseconds>(begin.time_since_epoch()) +
      kWallMinusSteady;
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(end - begin);
  std::fprintf(stderr, "autoposter-%s %.3f %.3f\n", what,
               static_cast<double>(start.count()) / 1000.0,
               static_cast<double>(length.count()) / 1000.0);
}

const bool kInstalled = [] {
  HandlerStretches = [](Steady::time_point begin, Steady::time_point end) {
    Report("stretch", begin, end);
  };
  PageExchanges = [](Steady::time_point begin, Steady::time_point end) {
    Report("exchange", begin, end);
  };
  return true;
}();

}  // namespace
