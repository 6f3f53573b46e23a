// The numbering of one day's entries, as a table: the entry numbers of the day's lines in key
// order and the running number in; the numbers after the day, the replacements made and the
// running number out; a day whose later entry holds the number an earlier one is to receive is
// moved out of the way first and numbered again.
#include "programs/accounting/acdaynum.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Numbers = std::vector<int64_t>;
using Replaced = std::vector<std::pair<int64_t, int64_t>>;

TEST(AcDayNumTest, EachEntryOfTheDayTakesTheNextNumberInKeyOrder) {
  struct Case {
    const char* what;
    Numbers in;
    int64_t n;
    Numbers out;
    int64_t last;
    Replaced replaced;
  };
  const Case cases[] = {
      {"gaps close from the running number", {7, 7, 9, 12}, 1, {1, 1, 2, 3}, 3, {{7, 1}, {9, 2}, {12, 3}}},
      {"a day numbered already changes nothing", {1, 1, 2, 3}, 1, {1, 1, 2, 3}, 3, {}},
      {"every line of one entry together", {4, 4, 4}, 10, {10, 10, 10}, 10, {{4, 10}}},
      {"numbers in place are kept", {2, 3, 3, 8}, 2, {2, 3, 3, 4}, 4, {{8, 4}}},
      {"lower numbers move up", {1, 1, 2}, 5, {5, 5, 6}, 6, {{1, 5}, {2, 6}}},
      {"an empty day", {}, 5, {}, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Numbers numbers = c.in;
    const ac::AcDayRenumbered r = ac::AcDayRenumber(numbers, c.n);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(numbers, c.out);
    EXPECT_EQ(r.n, c.last);
    EXPECT_EQ(r.replaced, c.replaced);
  }
}

// The day's second entry holds the number its first is to receive: the entries from the first
// on go above the day's highest number, and the day numbered again from the same number ends
// as it must.
TEST(AcDayNumTest, ANumberTakenLaterMovesTheRestAboveTheDayAndTheDayIsNumberedAgain) {
  struct Case {
    Numbers in;
    int64_t n;
    Numbers moved;
    Numbers out;
    int64_t last;
  };
  const Case cases[] = {
      {{3, 5}, 5, {6, 7}, {5, 6}, 6},
      {{3, 3, 5, 9}, 5, {10, 10, 11, 12}, {5, 5, 6, 7}, 7},
      // The first line compared against 1: an entry 1 stays where it is while the rest moves.
      {{1, 2}, 2, {1, 3}, {2, 3}, 3},
  };
  for (const Case& c : cases) {
    Numbers numbers = c.in;
    ac::AcDayRenumbered r = ac::AcDayRenumber(numbers, c.n);
    EXPECT_EQ(r.status, ac::kAcDayAgain);
    EXPECT_EQ(numbers, c.moved);
    r = ac::AcDayRenumber(numbers, c.n);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(numbers, c.out);
    EXPECT_EQ(r.n, c.last);
  }
}

}  // namespace
