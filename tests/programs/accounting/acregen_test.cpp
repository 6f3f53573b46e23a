// The numbering of one day's entries without a database: the replacements AcDayRenumber asks
// for, applied as the renumbering applies them (every row of the day with the old number gets
// the new one, and a day moved out of the way is read again in key order), must give numbers
// without gaps from n, keep the lines of one entry together and never merge two entries.
#include "programs/accounting/acregen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Row {
  int line;  // the row's identity: its place in the day as first read
  int64_t number;
};

std::string Show(const std::vector<int64_t>& v) {
  std::string s;
  for (int64_t x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
  return s;
}

// Runs a day as the renumbering does; the final numbers by the rows' first order, the next
// day's n, and how many times the day was read.
struct DayResult {
  std::vector<int64_t> numbers;
  int64_t next;
  int reads;
  std::vector<std::vector<ac::AcRenumberStep>> steps;
};
DayResult RunDay(const std::vector<int64_t>& day, int64_t n) {
  std::vector<Row> rows;
  for (size_t i = 0; i < day.size(); ++i) rows.push_back({static_cast<int>(i), day[i]});
  DayResult r{{}, 0, 0, {}};
  const int64_t start = n;
  rt::Status st = rt::kStatusOk;
  do {
    EXPECT_LT(r.reads, 20) << "a day that is never done";
    if (r.reads >= 20) break;
    ++r.reads;
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
    std::vector<int64_t> numbers;
    for (const Row& row : rows) numbers.push_back(row.number);
    n = start;
    std::vector<ac::AcRenumberStep> steps;
    st = ac::AcDayRenumber(numbers, &n, &steps);
    for (const ac::AcRenumberStep& step : steps) {
      for (Row& row : rows) {
        if (row.number == step.from) row.number = step.to;
      }
    }
    r.steps.push_back(steps);
  } while (st == ac::kAcDayAgain);
  EXPECT_EQ(st, rt::kStatusOk);
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.line < b.line; });
  for (const Row& row : rows) r.numbers.push_back(row.number);
  r.next = n + 1;
  return r;
}

TEST(AcDayRenumberTest, EntriesOfADayAreNumberedWithoutGapsFromN) {
  struct Case {
    std::vector<int64_t> day;
    int64_t n;
    std::vector<int64_t> numbers;
    int64_t next;
    int reads;
  } cases[] = {
      {{7, 7, 9, 12}, 1, {1, 1, 2, 3}, 4, 1},
      {{1, 2, 3}, 1, {1, 2, 3}, 4, 1},
      {{2, 3}, 1, {1, 2}, 3, 1},
      {{3, 5, 6}, 5, {5, 6, 7}, 8, 2},      // the first would take 5 from the second: moved first
      {{1, 2, 4}, 3, {3, 4, 5}, 6, 2},      // the second would take 4 from the third
      {{1, 3, 5}, 4, {4, 5, 6}, 7, 2},
      {{1, 1, 2, 2, 2}, 10, {10, 10, 11, 11, 11}, 12, 1},
      {{5, 6}, 5, {5, 6}, 7, 1},
      {{1, 2}, 5, {5, 6}, 7, 1},            // upwards
      {{4, 4, 4}, 1, {1, 1, 1}, 2, 1},
  };
  for (const Case& c : cases) {
    const DayResult r = RunDay(c.day, c.n);
    EXPECT_EQ(Show(r.numbers), Show(c.numbers)) << Show(c.day) << " from " << c.n;
    EXPECT_EQ(r.next, c.next) << Show(c.day) << " from " << c.n;
    EXPECT_EQ(r.reads, c.reads) << Show(c.day) << " from " << c.n;
  }
}

// Whatever the numbers of a day, two entries never end with one number and one entry's lines
// never part: every sorted day of up to five rows with numbers 1 to 6, from every n of 1 to 7.
TEST(AcDayRenumberTest, NoDayMergesOrSplitsEntries) {
  for (int size = 1; size <= 5; ++size) {
    std::vector<int64_t> day(size, 1);
    for (;;) {
      for (int64_t n = 1; n <= 7; ++n) {
        const DayResult r = RunDay(day, n);
        for (size_t i = 0; i + 1 < day.size(); ++i) {
          const bool same = day[i] == day[i + 1];
          ASSERT_EQ(r.numbers[i] == r.numbers[i + 1], same) << Show(day) << " from " << n << " gave " << Show(r.numbers);
          if (!same) {
            ASSERT_EQ(r.numbers[i + 1], r.numbers[i] + 1) << Show(day) << " from " << n;
          }
        }
        ASSERT_EQ(r.numbers.front(), n) << Show(day);
        ASSERT_EQ(r.next, r.numbers.back() + 1) << Show(day);
      }
      // The next non-decreasing sequence.
      int i = size - 1;
      while (i >= 0 && day[i] == 6) --i;
      if (i < 0) break;
      ++day[i];
      for (int j = i + 1; j < size; ++j) day[j] = day[i];
    }
  }
}

TEST(AcDayRenumberTest, AMovedDayGoesAboveItsHighestNumber) {
  std::vector<ac::AcRenumberStep> steps;
  int64_t n = 5;
  EXPECT_EQ(ac::AcDayRenumber({3, 5, 5, 6}, &n, &steps), ac::kAcDayAgain);
  EXPECT_EQ(steps, (std::vector<ac::AcRenumberStep>{{3, 7}, {5, 8}, {6, 9}}));
}

}  // namespace
