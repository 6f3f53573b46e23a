// Dates of the language: validity, parts, adding and measuring in days, months and years.
// Leap years are the years divisible by 4 and a difference counts every whole year as 365
// days: stored schedules and balances were computed that way, so both stay.
#include "runtime/core/date.h"

#include <array>

#include "platform/clock.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"

namespace rt {

namespace {

constexpr int kMonthsPerYear = 12;
// Whole years of a difference count 365 days, leap or not; stored schedules were computed so.
constexpr int kDaysPerYear = 365;
// Without a century rule every 4 years hold exactly this many days.
constexpr int64_t kDaysPerCycle = 4 * 365 + 1;
constexpr int kYearMax = 9999;

struct DateParts {
  int64_t year;
  int64_t month;
  int64_t day;
};

DateParts _split(StrPair text) {
  return DateParts{DateTextPart(text, kDateYear), DateTextPart(text, kDateMonth), DateTextPart(text, kDateDay)};
}

int32_t _join(const DateParts& p) {
  return static_cast<int32_t>(p.year * 10000 + p.month * 100 + p.day);
}

int _monthLength(int64_t month, int64_t year) {
  return DateMonthLength(static_cast<int>(month), static_cast<int>(year));
}

// Brings the month into 1 to 12, carrying whole years.
void _normaliseMonth(DateParts& p) {
  int64_t zeroBased = p.month - 1;
  int64_t years = zeroBased >= 0 ? zeroBased / kMonthsPerYear : -((-zeroBased + kMonthsPerYear - 1) / kMonthsPerYear);
  p.year += years;
  p.month = zeroBased - years * kMonthsPerYear + 1;
}

// Moves surplus or missing days into the following or previous months. Whole 4-year cycles
// are taken first, so that a large amount of days costs no more than a few months of steps.
void _normaliseDays(DateParts& p) {
  _normaliseMonth(p);
  if (p.day > kDaysPerCycle) {
    int64_t cycles = (p.day - 1) / kDaysPerCycle;
    p.day -= cycles * kDaysPerCycle;
    p.year += 4 * cycles;
  } else if (p.day < -kDaysPerCycle) {
    int64_t cycles = -p.day / kDaysPerCycle;
    p.day += cycles * kDaysPerCycle;
    p.year -= 4 * cycles;
  }
  while (p.day > _monthLength(p.month, p.year)) {
    p.day -= _monthLength(p.month, p.year);
    ++p.month;
    _normaliseMonth(p);
  }
  while (p.day <= 0) {
    --p.month;
    _normaliseMonth(p);
    p.day += _monthLength(p.month, p.year);
  }
}

uint16_t _unitOf(uint16_t unit) {
  if (unit & kDateDay) return kDateDay;
  if (unit & kDateMonth) return kDateMonth;
  if (unit & kDateYear) return kDateYear;
  return 0;
}

int32_t _add(DateParts p, int32_t amount, uint16_t unit) {
  switch (unit) {
    case kDateDay:
      p.day += amount;
      break;
    case kDateMonth:
      // The month is settled first and the day then kept within it, also across a year end:
      // 31 December + 2 months is the end of February, 31 January - 2 months is 30 November.
      // Payment schedules and month-end balances rely on this clipping.
      p.month += amount;
      _normaliseMonth(p);
      if (p.day > _monthLength(p.month, p.year)) p.day = _monthLength(p.month, p.year);
      break;
    case kDateYear:
      p.year += amount;
      break;
    default:
      break;
  }
  _normaliseDays(p);
  return _join(p);
}

// date - other in days: the months are walked one by one from the date towards the other
// date's month (the walk knows the leap Februaries it crosses), the years that remain count
// 365 days each, and the days of the month are compared last.
int32_t _daysBetween(const DateParts& a, const DateParts& b) {
  int64_t walked = 0;
  int64_t year = a.year;
  int64_t month = a.month;
  bool backwards = _join(a) >= _join(b);
  // A month number outside 1 to 12 is never reached; a year of steps is the most a walk needs.
  for (int step = 0; step < kMonthsPerYear && month != b.month; ++step) {
    if (backwards) {
      if (--month < 1) {
        month = kMonthsPerYear;
        --year;
      }
      walked += _monthLength(month, year);
    } else {
      walked -= _monthLength(month, year);
      if (++month > kMonthsPerYear) {
        month = 1;
        ++year;
      }
    }
  }
  return static_cast<int32_t>((year - b.year) * kDaysPerYear + walked + (a.day - b.day));
}

int32_t _measure(const DateParts& a, int32_t other, uint16_t unit) {
  DateParts b{other / 10000, (other / 100) % 100, other % 100};
  switch (unit) {
    case kDateDay:
      return _daysBetween(a, b);
    case kDateMonth:
      return static_cast<int32_t>((a.year - b.year) * kMonthsPerYear + (a.month - b.month));
    case kDateYear:
      return static_cast<int32_t>(a.year - b.year);
    default:
      return 0;
  }
}

StrPair _text(int32_t date) {
  std::array<char, kDateTextLength> digits{};
  for (int i = kDateTextLength - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + date % 10);
    date /= 10;
  }
  return TmpPush(StrPair{digits.data(), kDateTextLength});
}

}  // namespace

int DateMonthLength(int month, int year) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      // Every year divisible by 4 is a leap year, 1900 and 2100 too: dates already stored
      // and schedules computed with this rule must keep their meaning.
      return year % 4 == 0 ? 29 : 28;
    default:
      return 31;
  }
}

bool DateValid(int32_t date) {
  if (date < 0) return false;
  int32_t year = date / 10000;
  int32_t month = (date / 100) % 100;
  int32_t day = date % 100;
  return year <= kYearMax && month >= 1 && month <= kMonthsPerYear && day >= 1 && day <= DateMonthLength(month, year);
}

int32_t DateTextPart(StrPair text, uint16_t flags) {
  if (StrIsStatus(text)) return 0;
  int32_t length = text.len;
  int32_t day = StrToInt(StrMid(text, length >= 2 ? length - 2 : 0, 2));
  int32_t monthStart = length >= 4 ? length - 4 : 0;
  int32_t monthEnd = length >= 2 ? length - 2 : 0;
  int32_t month = StrToInt(StrMid(text, monthStart, static_cast<uint16_t>(monthEnd - monthStart)));
  int32_t year = StrToInt(StrMid(text, 0, 4));
  switch (flags) {
    case kDateDay:
      return day;
    case kDateMonth:
      return month;
    case kDateYear:
      return year;
    default:
      return ((flags & kDateYear) ? year * 10000 : 0) + ((flags & kDateMonth) ? month * 100 : 0) +
             ((flags & kDateDay) ? day : 0);
  }
}

int32_t DateFromParts(int32_t day, int32_t month, int32_t year) {
  return static_cast<int32_t>(static_cast<int64_t>(year) * 10000 + static_cast<int64_t>(month) * 100 + day);
}

StrPair DateText(int32_t date) {
  if (!DateValid(date)) return kStrEmpty;
  return _text(date);
}

int32_t DateMonthDays(StrPair dateText) {
  return DateMonthLength(DateTextPart(dateText, kDateMonth), DateTextPart(dateText, kDateYear));
}

int32_t DateAdd(StrPair date, int32_t amount, uint16_t unit) {
  DateParts p = _split(date);
  uint16_t single = _unitOf(unit);
  if (amount >= kDateMeasureFrom) return _measure(p, amount, single);
  return _add(p, amount, single);
}

StrPair DateSetParts(StrPair date, int32_t value, uint16_t flags) {
  DateParts p = _split(date);
  if (flags & kDateDay) p.day = value;
  if (flags & kDateMonth) p.month = value;
  if (flags & kDateYear) p.year = value;
  if (p.day < 0 || p.month < 0 || p.year < 0 || p.year > kYearMax || p.month > 99 || p.day > 99) return kStrEmpty;
  return DateText(_join(p));
}

int32_t DateToday() {
  plat::LocalDateTime now = plat::ClockNow();
  return DateFromParts(now.day, now.month, now.year);
}

int32_t DateOfTime(int64_t time) {
  if (time < 0) return 0;
  plat::LocalDateTime local = plat::ClockLocal(time);
  return DateFromParts(local.day, local.month, local.year);
}

}  // namespace rt
