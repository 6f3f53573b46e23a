// Time over clock_gettime and localtime_r.
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace plat {
namespace {

// Reads the system's real-time and monotonic clocks, turns the first into local calendar fields
// through _fromTm, and sleeps on request.
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kMsPerSecond = 1000;

LocalDateTime _fromTm(const struct tm& tm, int millisecond) {
  LocalDateTime out;
  // struct tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.weekday = tm.tm_wday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.millisecond = millisecond;
  return out;
}

}  // namespace

LocalDateTime ClockNow() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm tm {};
  localtime_r(&now.tv_sec, &tm);
  return _fromTm(tm, static_cast<int>(now.tv_nsec / kNsPerMs));
}

LocalDateTime ClockLocal(int64_t secondsSinceEpoch) {
  const time_t t = static_cast<time_t>(secondsSinceEpoch);
  struct tm tm {};
  // A time that can't be converted gives a result with every field 0.
  if (localtime_r(&t, &tm) == nullptr) return {};
  return _fromTm(tm, 0);
}

int64_t ClockMonotonicMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kMsPerSecond + now.tv_nsec / kNsPerMs;
}

void ClockSleepMs(int64_t ms) {
  if (ms <= 0) return;
  struct timespec left {};
  left.tv_sec = static_cast<time_t>(ms / kMsPerSecond);
  left.tv_nsec = static_cast<long>((ms % kMsPerSecond) * kNsPerMs);
  // An interrupted nanosleep leaves the remaining time in left, so the next round sleeps only the
  // rest; other errors end the loop.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace plat
