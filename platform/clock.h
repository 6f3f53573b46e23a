// Time: the local calendar date and time of day, and a monotonic millisecond clock for
// durations and waits (never the processor-time clock, which stops while a process sleeps).
// Owns no state.
#pragma once
#include <cstdint>

namespace plat {

// A local date and time of day, read at one instant so that both halves agree at midnight.
struct LocalDateTime {
  int year = 0;         // e.g. 2024
  int month = 0;        // 1 to 12
  int day = 0;          // 1 to 31
  int weekday = 0;      // 0 Sunday to 6 Saturday
  int hour = 0;         // 0 to 23
  int minute = 0;       // 0 to 59
  int second = 0;       // 0 to 60 (a leap second)
  int millisecond = 0;  // 0 to 999
};

// Now, in local time.
LocalDateTime ClockNow();

// A time value (seconds since the epoch, as in directory entries) in local time; its
// millisecond is 0.
LocalDateTime ClockLocal(int64_t secondsSinceEpoch);

// Milliseconds of a clock that only moves forward, from an arbitrary start; differences
// measure durations, unaffected by changes to the system date.
int64_t ClockMonotonicMs();

// Sleeps at least ms milliseconds (resumed after signals); 0 or less returns at once.
void ClockSleepMs(int64_t ms);

}  // namespace plat
