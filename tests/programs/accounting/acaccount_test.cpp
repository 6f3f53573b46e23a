// The account natives without a database: where an account search starts (a group moves to
// its neighbour, a full code stays), which of two candidates is nearer in each direction, and
// how an account mask is filled from a third party's code.
#include "programs/accounting/acaccount.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

constexpr uint16_t kCodeLength = 8;

TEST(AcAccountTest, AGroupSearchStartsAtItsNeighbourAndAFullCodeWhereItIs) {
  struct Case {
    const char* account;
    uint16_t mode;
    const char* start;
    bool past;
  };
  const Case cases[] = {
      {"43", 2, "44", false},              // upwards past the group: the next group
      {"43", 3, "43", false},              // bit 1 set: the group itself
      {"43", 4, "42", false},              // downwards: the group before
      {"43", 5, "43", false},
      {"09", 2, "10", false},              // the carry keeps the group's width
      {"10", 4, "09", false},              // and so does the borrow, with its leading zero
      {"430", 2, "431", false},
      {"43000001", 2, "43000001", false},  // a full code is used as it is
      {"43 ", 2, "43 ", false},            // trailing blanks: taken as written
      {"", 2, "1", false},                 // an empty account with bit 2 is read as 0
      {"", 3, "1", false},
      {"", 4, "", false},                  // bit 2 clear: nothing moves
      {"99", 2, "99", true},               // no group after 99 of two digits
      {"999", 2, "999", true},
      {"00", 4, "00", true},               // none before 00
      {"98", 2, "99", false},
      {"01", 4, "00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account) + " mode " + std::to_string(c.mode));
    bool past = !c.past;
    EXPECT_EQ(ac::AcStartKey(c.account, c.mode, kCodeLength, &past), c.start);
    EXPECT_EQ(past, c.past);
  }
}

TEST(AcAccountTest, TheNearerCandidateDependsOnTheDirectionAndAnEmptyOneNeverWins) {
  struct Case {
    const char *a, *b;
    uint16_t mode;
    const char* nearer;
  };
  const Case cases[] = {
      {"47", "57", 2, "47"}, {"57", "47", 3, "47"}, {"47", "57", 4, "57"}, {"57", "47", 5, "57"},
      {"", "57", 2, "57"},   {"47", "", 2, "47"},   {"", "57", 4, "57"},   {"", "", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "|" + c.b + " mode " + std::to_string(c.mode));
    EXPECT_EQ(ac::AcNearer(c.a, c.b, c.mode), c.nearer);
  }
}

TEST(AcAccountTest, AMaskIsFilledFromTheThirdPartysCodeRunByRun) {
  struct Case {
    const char* mask;
    const char* code;
    const char* subacc;
    const char* account;
  };
  const Case cases[] = {
      {"430.....", "27", "", "43000027"},
      {"  430.....  ", "27", "", "43000027"},  // blanks around the mask do not count
      {"430.....", " 27", "", "43000027"},     // nor blanks before the value
      {"430..", "123456", "", "43056"},        // a value longer than its run keeps its last digits
      {"430.....", "", "", "43000000"},
      {"43..__", "5", "7", "430507"},          // each character its own run and value
      {"43.. ..", "12", "9", "4312912"},       // every occurrence of a run's text is replaced
      {"4..__..", "3", "8", "4030803"},
      {"'..'4...", "27", "", "'..'4027"},      // a run inside quotes is not a run of the mask
      {"43000001", "27", "", "43000001"},      // no run: the mask as it is
      {"", "27", "", ""},
      {"   ", "27", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    std::map<std::string, std::string> values{{"CODE{6}", c.code}, {"SUBACC{6}", c.subacc}};
    const std::string out = ac::AcMaskFill(c.mask, ac::kAcMaskPairsDefault, [&](const std::string& expr) {
      EXPECT_TRUE(values.count(expr)) << expr;
      return values[expr];
    });
    EXPECT_EQ(out, c.account);
  }
}

}  // namespace
