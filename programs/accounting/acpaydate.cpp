// Due dates of payment schedules and the native "PayDate$". Day steps go through DateAdd; month
// steps follow DateAdd's rule (the month is settled first, then the day is clipped to the
// month's length) so that an instalment on the 31st falls on each month's last day.
#include "programs/accounting/acpaydate.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "runtime/core/date.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"

namespace ac {

namespace {

constexpr int kMonthsPerYear = 12;
constexpr int64_t kLastMonthIndex = 9999 * kMonthsPerYear + 11;  // December 9999
// DateAdd measures a difference from this amount on, so longer day spans go in chunks.
constexpr int32_t kDayChunk = rt::kDateMeasureFrom - 1;

int _year(int32_t date) { return date / 10000; }
int _month(int32_t date) { return date / 100 % 100; }
int _day(int32_t date) { return date % 100; }

// The date plus days; false when it leaves the valid dates. Day additions are associative, so
// a long span may go in chunks; a year's worth of chunks is the most a valid result needs.
bool _daysAdd(int32_t* date, int64_t days) {
  const uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  int32_t d = *date;
  bool ok = true;
  while (ok && days != 0) {
    const int32_t step = static_cast<int32_t>(std::clamp<int64_t>(days, -kDayChunk, kDayChunk));
    d = rt::DateAdd(rt::DateText(d), step, rt::kDateDay);
    days -= step;
    ok = rt::DateValid(d);
    rt::TmpMark(m);
  }
  *date = d;
  return ok;
}

// The date plus months, the day clipped to the length of the month reached (DateAdd's rule,
// kept in 64 bits because a step times an instalment count can pass what DateAdd adds).
bool _monthsAdd(int32_t* date, int64_t months) {
  const int64_t index = int64_t{_year(*date)} * kMonthsPerYear + (_month(*date) - 1) + months;
  if (index < 0 || index > kLastMonthIndex) return false;
  const int year = static_cast<int>(index / kMonthsPerYear);
  const int month = static_cast<int>(index % kMonthsPerYear) + 1;
  const int day = std::min(_day(*date), rt::DateMonthLength(month, year));
  *date = rt::DateFromParts(day, month, year);
  return true;
}

// The listed pay days (1 to 31) as flags; an empty item, 0 or a number above 31 is no pay day.
std::array<bool, kPayDayMax + 1> _payDays(StrPair list) {
  std::array<bool, kPayDayMax + 1> days{};
  const uint16_t count = list.len == 0 ? 0 : rt::StrListCount(list, ',');
  for (uint16_t n = 1; n <= count; ++n) {
    const int16_t day = rt::StrToInt(rt::StrListItem(list, ',', n));
    if (day >= 1 && day <= kPayDayMax) days[static_cast<size_t>(day)] = true;
  }
  return days;
}

// An 8-digit valid date text (surrounding blanks allowed) as its integer; 0 otherwise.
int32_t _dateOfText(StrPair text) {
  std::string_view v = rt::StrView(text);
  const size_t first = v.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  v = v.substr(first, v.find_last_not_of(' ') - first + 1);
  if (v.size() != rt::kDateTextLength) return 0;
  int32_t date = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    date = date * 10 + (c - '0');
  }
  return rt::DateValid(date) ? date : 0;
}

}  // namespace

// Listed days beyond the month's length stand for its last day, and the next month's pay day
// is clipped to that month's length too: "30" after 31 January is the end of February, and
// "5,31" on 2 April is 5 April (the month end does not hide the nearer 5th).
int32_t PayDayAdjust(int32_t date, StrPair payDays) {
  const std::array<bool, kPayDayMax + 1> listed = _payDays(payDays);
  const auto smallest = std::find(listed.begin() + 1, listed.end(), true);
  if (smallest == listed.end()) return date;
  const int day = _day(date);
  const int length = rt::DateMonthLength(_month(date), _year(date));
  for (int p = day; p <= kPayDayMax; ++p) {
    if (listed[static_cast<size_t>(p)]) return date - day + std::min(p, length);
  }
  // No pay day left in this month: the first one of the next month.
  int32_t next = date - day + 1;
  if (!_monthsAdd(&next, 1)) return 0;
  const int first = static_cast<int>(smallest - listed.begin());
  return next - 1 + std::min(first, rt::DateMonthLength(_month(next), _year(next)));
}

int32_t PayDateCompute(int32_t date, int32_t first, int32_t d, int32_t m, int32_t n, StrPair payDays) {
  if (n == 0) return date;
  bool ok = true;
  if (first != 0 && first % kPayDaysPerMonth == 0 && d == 0) {
    ok = _monthsAdd(&date, first / kPayDaysPerMonth);
  } else {
    ok = _daysAdd(&date, first);
  }
  if (ok && n > 1) {
    if (d != 0) {
      ok = _daysAdd(&date, int64_t{n - 1} * d);
    } else if (m != 0) {
      ok = _monthsAdd(&date, int64_t{n - 1} * m);
    }
  }
  return ok ? PayDayAdjust(date, payDays) : 0;
}

// Arguments are taken last first: each fetch drops the arguments above it.
Status PayDateNative(const rt::FnArgKinds& kinds) {
  if (Status st = rt::FnArgCheck(5, 6, kinds); st != rt::kStatusOk) return st;
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  StrPair payDays = rt::kStrEmpty, dateText = rt::kStrEmpty;
  int16_t first = 0, days = 0, months = 0, n = 0;
  Status st = rt::kStatusOk;
  if (kinds.Count() == 6) st = rt::FnArgStr(6, kinds, rt::kStrEmpty, &payDays);
  if (st == rt::kStatusOk) st = rt::FnArgInt(5, kinds, 0, &n);
  if (st == rt::kStatusOk) st = rt::FnArgInt(4, kinds, 0, &months);
  if (st == rt::kStatusOk) st = rt::FnArgInt(3, kinds, 0, &days);
  if (st == rt::kStatusOk) st = rt::FnArgInt(2, kinds, 0, &first);
  if (st == rt::kStatusOk) st = rt::FnArgStr(1, kinds, rt::kStrEmpty, &dateText);
  if (st != rt::kStatusOk) {
    rt::TmpMark(mark);
    return st;
  }
  if (n == 0) {
    rt::TmpReturn(mark, dateText);
    return rt::kStatusOk;
  }
  const int32_t date = _dateOfText(dateText);
  const int32_t due = date == 0 ? 0 : PayDateCompute(date, first, days, months, n, payDays);
  if (due == 0) {
    rt::TmpMark(mark);
    return rt::kStatusDataError;
  }
  rt::TmpReturn(mark, rt::DateText(due));
  return rt::kStatusOk;
}

Status PayDateStrRegister() { return rt::FnRegister(StrPair{"PayDate$", 8}, &PayDateNative); }

}  // namespace ac
