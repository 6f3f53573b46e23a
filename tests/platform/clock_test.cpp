/*
 * Checks the platform clock against real sleeps, known dates and the system's realtime clock.
 * Elapsed time is bounded on both sides, so a wrong unit or a clock that stops while sleeping
 * fails. The conversion cases depend on the process-wide TZ variable, so each picks its zone
 * before it converts.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <array>

namespace {

// Without tzset the change might go unseen, since localtime_r need not reread TZ. The zone stays
// set for whatever runs next in the process.
void _setZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

TEST(Clock, MonotonicClockAdvancesAcrossASleep) {
  const int64_t start = plat::ClockMonotonicMs();
  plat::ClockSleepMs(60);
  const int64_t elapsed = plat::ClockMonotonicMs() - start;
  EXPECT_GE(elapsed, 60);
  // The loose upper bound catches a wrong unit: a microsecond clock would read about 60000 here.
  EXPECT_LT(elapsed, 5000);

  const int64_t before = plat::ClockMonotonicMs();
  // Zero and negative waits must return at once; -5 taken as an unsigned number would be an
  // enormous sleep.
  plat::ClockSleepMs(0);
  plat::ClockSleepMs(-5);
  // Well below a sleep of any length, and above what a loaded machine's scheduler may take.
  EXPECT_LT(plat::ClockMonotonicMs() - before, 1000);
}

TEST(Clock, MonotonicClockCountsSleepingTimeNotProcessorTime) {
  // A processor-time clock would barely move while the process sleeps.
  const clock_t cpuStart = clock();
  const int64_t start = plat::ClockMonotonicMs();
  plat::ClockSleepMs(200);
  const int64_t wallMs = plat::ClockMonotonicMs() - start;
  // Multiplying before dividing keeps the milliseconds: 50000 ticks at 1000000 per second give 50,
  // not 0.
  const int64_t cpuMs = (clock() - cpuStart) * 1000 / CLOCKS_PER_SEC;
  EXPECT_GE(wallMs, 200);
  EXPECT_LT(cpuMs, 100);
}

TEST(Clock, TimeValuesConvertToLocalDateAndTime) {
  // Weekdays count from Sunday as 0. POSIX zone strings give the offset west of Greenwich, so EST5
  // is five hours behind: time 0 becomes 19:00 on Wednesday (3), 31 December 1969.
  struct Case { const char* zone; int64_t t; plat::LocalDateTime want; };
  const Case cases[] = {
      {"UTC0", 0, {1970, 1, 1, 4, 0, 0, 0, 0}},
      {"UTC0", 951782400, {2000, 2, 29, 2, 0, 0, 0, 0}},
      {"UTC0", 1700000000, {2023, 11, 14, 2, 22, 13, 20, 0}},
      {"CET-1", 0, {1970, 1, 1, 4, 1, 0, 0, 0}},
      {"EST5", 0, {1969, 12, 31, 3, 19, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    _setZone(c.zone);
    const plat::LocalDateTime got = plat::ClockLocal(c.t);
    const auto& w = c.want;
    EXPECT_EQ((std::array<int, 8>{got.year, got.month, got.day, got.weekday, got.hour, got.minute, got.second,
                                  got.millisecond}),
              (std::array<int, 8>{w.year, w.month, w.day, w.weekday, w.hour, w.minute, w.second, w.millisecond}))
        << c.zone << " " << c.t;
  }
}

TEST(Clock, NowIsTheLocalTimeOfTheSystemClock) {
  _setZone("CET-1");
  // An attempt counts only when the second is the same before and after ClockNow; otherwise its
  // result could belong to either one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The precise clock: time() reads a coarse one that may still show the last second.
    auto seconds = [] {
      timespec ts{};
      clock_gettime(CLOCK_REALTIME, &ts);
      return ts.tv_sec;
    };
    const time_t before = seconds();
    const plat::LocalDateTime now = plat::ClockNow();
    if (seconds() != before) continue;  // a second boundary fell in between
    const plat::LocalDateTime want = plat::ClockLocal(before);
    EXPECT_EQ(now.year, want.year);
    EXPECT_EQ(now.month, want.month);
    EXPECT_EQ(now.day, want.day);
    EXPECT_EQ(now.weekday, want.weekday);
    EXPECT_EQ(now.hour, want.hour);
    EXPECT_EQ(now.minute, want.minute);
    EXPECT_EQ(now.second, want.second);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
    return;
  }
  FAIL() << "the clock kept crossing second boundaries";
}

}  // namespace
