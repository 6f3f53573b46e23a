// Dates: validity (leap days without a century rule), parts of date texts, adding days, months
// and years across month ends, leap days and year boundaries, and measuring differences with
// whole years of 365 days.
#include "runtime/core/date.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "runtime/core/mem.h"

namespace {

using rt::StrPair;

// Runs date arithmetic on tables of cases, with dates written as year, month and day in eight
// digits, either as a number or as a text. DateAdd has two uses: a plain amount moves the date by
// days, months or years, while an amount that is itself a date asks for the difference. Moving
// follows the calendar with a leap day every fourth year, but differences count each whole year as
// 365 days, so the two do not undo each other across a leap year. The cases do not depend on one
// another; the fixture only starts and frees the memory.
StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
std::string S(StrPair p) { return std::string(rt::StrView(p)); }

class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::MemInit(), rt::kStatusOk);
  }
  void TearDown() override { rt::MemFreeAll(true); }
};

TEST_F(DateTest, TextOfValidAndInvalidDates) {
  // Every fourth year is a leap year, so 19000229 and 21000229 are valid although the Gregorian
  // calendar has no such days. The number 101 is year 0, month 1, day 1 and is padded to
  // "00000101". Nine digits or a negative number give an empty text.
  struct Case {
    int32_t date;
    const char* text;
  } const cases[] = {
      {20240229, "20240229"}, {20230229, ""},         {19000229, "19000229"},  // no century rule
      {21000229, "21000229"}, {20000229, "20000229"}, {20240431, ""},
      {20240430, "20240430"}, {20241301, ""},         {20240001, ""},
      {20240100, ""},         {20240131, "20240131"}, {99991231, "99991231"},
      {100000101, ""},        {101, "00000101"},      {-20240101, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(rt::DateText(c.date)), c.text) << c.date;
    // Both functions must agree: a date is valid exactly when its text is not empty.
    EXPECT_EQ(rt::DateValid(c.date), *c.text != '\0') << c.date;
  }
}

TEST_F(DateTest, PartsOfADateText) {
  EXPECT_EQ(rt::DateTextPart(P("20240315"), rt::kDateWhole), 20240315);
  EXPECT_EQ(rt::DateTextPart(P("20240315"), rt::kDateMonth), 3);
  EXPECT_EQ(rt::DateTextPart(P("20240315"), rt::kDateDay), 15);
  EXPECT_EQ(rt::DateTextPart(P("20240315"), rt::kDateYear), 2024);
  // Neighbouring parts keep their decimal places: month 3 and day 15 read as 3 * 100 + 15 = 315.
  EXPECT_EQ(rt::DateTextPart(P("20240315"), rt::kDateMonth | rt::kDateDay), 315);
  EXPECT_EQ(rt::DateTextPart(P(""), rt::kDateWhole), 0);
  // The arguments run day, month, year, the reverse of the digits in the result.
  EXPECT_EQ(rt::DateFromParts(5, 3, 2024), 20240305);
  EXPECT_EQ(rt::DateMonthDays(P("20240210")), 29);
  EXPECT_EQ(rt::DateMonthDays(P("21000210")), 29);
  EXPECT_EQ(rt::DateMonthDays(P("20230210")), 28);
  EXPECT_EQ(rt::DateMonthDays(P("20230910")), 30);
  EXPECT_EQ(rt::DateMonthDays(P("20231210")), 31);
}

// Shared by the tables for moving and for measuring. In the second kind, amount holds the other
// date and result the difference.
struct AddCase {
  const char* date;
  int32_t amount;
  uint16_t unit;
  int32_t result;
};

TEST_F(DateTest, AddDays) {
  // Real days are counted: 2024 needs 366 to reach the next 1 January, 2023 needs 365. For 10000
  // days, the 27 years from 2024 to 2050 take 27 * 365 + 7 = 9862, and the 138 left lead to 19 May
  // 2051.
  const AddCase cases[] = {
      {"20240228", 1, rt::kDateDay, 20240229},   {"20230228", 1, rt::kDateDay, 20230301},
      {"20241231", 1, rt::kDateDay, 20250101},   {"20250101", -1, rt::kDateDay, 20241231},
      {"20240301", -1, rt::kDateDay, 20240229},  {"20240115", 0, rt::kDateDay, 20240115},
      {"20240101", 366, rt::kDateDay, 20250101}, {"20230101", 365, rt::kDateDay, 20240101},
      {"20240101", 10000, rt::kDateDay, 20510519},
      {"20240101", -10000, rt::kDateDay, 19960815},
      {"20991231", 60, rt::kDateDay, 21000229},  // 2100 has its 29 February
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::DateAdd(P(c.date), c.amount, c.unit), c.result) << c.date << " + " << c.amount;
  }
}

TEST_F(DateTest, AddMonthsClipsTheDayToTheMonthReached) {
  // The month is moved first and the day then cut to the length of the month reached. For 20240131
  // and -2, that is November 2023 with 30 days, so 20231130.
  const AddCase cases[] = {
      {"20240131", 1, rt::kDateMonth, 20240229},  // leap year
      {"20230131", 1, rt::kDateMonth, 20230228},
      {"20231231", 2, rt::kDateMonth, 20240229},  // across a year end into a leap February
      {"20241231", 2, rt::kDateMonth, 20250228},  // not 3 March
      {"20240131", -2, rt::kDateMonth, 20231130},  // not 1 December
      {"20240331", -1, rt::kDateMonth, 20240229},
      {"20240531", 1, rt::kDateMonth, 20240630},
      {"20240115", 12, rt::kDateMonth, 20250115},
      {"20240115", -13, rt::kDateMonth, 20221215},
      {"20240131", 25, rt::kDateMonth, 20260228},
      {"20240229", 12, rt::kDateMonth, 20250228},
      {"20241130", 1, rt::kDateMonth, 20241230},  // a short day stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::DateAdd(P(c.date), c.amount, c.unit), c.result) << c.date << " + " << c.amount << " months";
  }
}

TEST_F(DateTest, AddYears) {
  // Unlike a month step, a year step does not cut the day: 20240229 plus 1 year carries to
  // 20250301, while plus 12 months gives 20250228.
  const AddCase cases[] = {
      {"20240315", 1, rt::kDateYear, 20250315},
      {"20240315", -25, rt::kDateYear, 19990315},
      {"20240229", 4, rt::kDateYear, 20280229},
      {"20240229", 1, rt::kDateYear, 20250301},   // a year step keeps the day and carries it
      {"20240229", -1, rt::kDateYear, 20230301},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::DateAdd(P(c.date), c.amount, c.unit), c.result) << c.date << " + " << c.amount << " years";
  }
}

TEST_F(DateTest, UnitWithSeveralBitsUsesTheSmallest) {
  // The whole date holds the bits of all three units and the day wins, so the step is one day and
  // not a month or a year.
  EXPECT_EQ(rt::DateAdd(P("20240131"), 1, rt::kDateWhole), 20240201);
  EXPECT_EQ(rt::DateAdd(P("20240131"), 1, rt::kDateMonth | rt::kDateYear), 20240229);
  EXPECT_EQ(rt::DateAdd(P("20240131"), 1, 8), 20240131);  // no unit: unchanged
}

TEST_F(DateTest, MeasureDifferences) {
  // The result is the first date minus the second, negative when the first is earlier. From
  // 20231220 to 20240105 there are 12 days to 1 January and 4 more, 16. Six years give 2190 days,
  // though the calendar has 2192. Months and years compare only their own numbers: 20240315
  // against 19991231 is 2024 - 1999 = 25, although the 25th year is not complete.
  const AddCase cases[] = {
      {"20240301", 20240201, rt::kDateDay, 29},
      {"20240201", 20240301, rt::kDateDay, -29},
      {"20230301", 20230201, rt::kDateDay, 28},
      {"20250101", 20240101, rt::kDateDay, 365},  // a leap year still counts 365 days
      {"20240101", 20230101, rt::kDateDay, 365},
      {"20240105", 20231220, rt::kDateDay, 16},   // walked across the year end
      {"20231220", 20240105, rt::kDateDay, -16},
      {"20250115", 20241120, rt::kDateDay, 56},
      {"20240315", 20240310, rt::kDateDay, 5},
      {"20240315", 20240315, rt::kDateDay, 0},
      {"20300101", 20240101, rt::kDateDay, 6 * 365},
      {"20240315", 20231120, rt::kDateMonth, 4},
      {"20231120", 20240315, rt::kDateMonth, -4},
      {"20240315", 19991231, rt::kDateYear, 25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::DateAdd(P(c.date), c.amount, c.unit), c.result) << c.date << " - " << c.amount << " unit " << c.unit;
  }
}

TEST_F(DateTest, MeasureAgainstAnInvalidMonthEnds) {
  // A month number that the walk can never reach must not make it run for ever.
  // The walk stops after a year of months: 365 days walked, one year left, 14 days.
  EXPECT_EQ(rt::DateAdd(P("20240315"), 20241501, rt::kDateDay), 14);
}

// Setting a part neither cuts nor carries, unlike DateAdd: a result that is no valid date, such as
// 20230229, is an empty text.
TEST_F(DateTest, SetParts) {
  EXPECT_EQ(S(rt::DateSetParts(P("20240315"), 1, rt::kDateDay)), "20240301");
  EXPECT_EQ(S(rt::DateSetParts(P("20240315"), 12, rt::kDateMonth)), "20241215");
  EXPECT_EQ(S(rt::DateSetParts(P("20240229"), 2023, rt::kDateYear)), "");
  EXPECT_EQ(S(rt::DateSetParts(P("20240131"), 4, rt::kDateMonth)), "");
  EXPECT_EQ(S(rt::DateSetParts(P("20240131"), 13, rt::kDateMonth)), "");
  // One value goes into every part asked for, so 5 becomes both the month and the day.
  EXPECT_EQ(S(rt::DateSetParts(P("20240131"), 5, rt::kDateDay | rt::kDateMonth)), "20240505");
  // Added to the digits, 120 would turn 20240100 into the valid date 20240220. It has to be
  // refused, not spill into the month.
  EXPECT_EQ(S(rt::DateSetParts(P("20240131"), 120, rt::kDateDay)), "");
}

TEST_F(DateTest, TodayAndTimeValues) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  int32_t expected = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  int32_t today = rt::DateToday();
  // Allow for midnight passing between the two readings.
  EXPECT_TRUE(today == expected || rt::DateAdd(P(std::to_string(expected)), 1, rt::kDateDay) == today);
  EXPECT_TRUE(rt::DateValid(today));
  // Uses the same moment as expected, so midnight needs no allowance here.
  EXPECT_EQ(rt::DateOfTime(now), expected);
  // -1 is what time() returns on failure; it gives 0, which is no date.
  EXPECT_EQ(rt::DateOfTime(-1), 0);
}

}  // namespace
