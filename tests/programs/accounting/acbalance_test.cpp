// The balance engine without a database: balance kinds and the merge of sums, month edges, the
// split of a date range into a head of lines, whole months of period records and a tail of
// lines, the fiscal start, and the field vocabulary against the sample dictionary.
#include "programs/accounting/acbalance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "programs/accounting/acshell.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/number.h"
#include "runtime/core/status.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"
#include "support/rttest.h"

namespace {

using rt::Status;
using vntest::P;
using vntest::S;

const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";

class AcBalanceTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    rt::ExpInit();
    rt::MsgTablesInstall(&ac::AcMsgTables());
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    rt::TmpMark(mark_);
    rt::MsgTablesInstall(nullptr);
    rt::DictReset();
    RuntimeTest::TearDown();
  }
  template <typename F>
  static std::string Text(F f) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    std::string out = S(f());
    rt::TmpMark(m);
    return out;
  }
  uint16_t mark_ = 0;
};

// Balance kinds ----------------------------------------------------------------------------------

TEST_F(AcBalanceTest, KindsAddTheirSideOfTheSumToTheTotal) {
  struct Case {
    int64_t first, second;
    uint16_t kind;
    int64_t total;  // starting from 1000
    Status status;
  };
  const Case cases[] = {
      {100, 40, 1, 1060, 0},  {40, 100, 1, 940, 0},   {100, 40, 2, 940, 0},  {40, 100, 2, 1060, 0},
      {100, 40, 3, 1060, 0},  {40, 100, 3, 1000, 0},  {100, 100, 3, 1000, 0}, {40, 100, 4, 1060, 0},
      {100, 40, 4, 1000, 0},  {100, 40, 5, 1100, 0},  {100, 40, 6, 1040, 0},  {-5, 7, 5, 995, 0},
      {100, 40, 7, 1000, rt::kStatusDataError},      {100, 40, 0, 1000, rt::kStatusDataError},
  };
  for (const Case& c : cases) {
    int64_t total = 1000;
    EXPECT_EQ(ac::AcBalanceApply(c.first, c.second, 0, c.kind, &total), c.status) << c.kind;
    EXPECT_EQ(total, c.total) << "kind " << c.kind << " first " << c.first << " second " << c.second;
  }
}

TEST_F(AcBalanceTest, AStatusOrAMissingTotalChangesNothing) {
  int64_t total = 5;
  EXPECT_EQ(ac::AcBalanceApply(100, 40, rt::kStatusSqlError, 1, &total), rt::kStatusSqlError);
  EXPECT_EQ(total, 5);
  EXPECT_EQ(ac::AcBalanceApply(100, 40, 1, 9, &total), 1) << "any non-zero status, before the kind";
  EXPECT_EQ(total, 5);
  EXPECT_EQ(ac::AcBalanceApply(100, 40, 0, 1, nullptr), 0);
  // An overflowing total is refused and kept.
  total = INT64_MAX - 10;
  EXPECT_EQ(ac::AcBalanceApply(100, 0, 0, 5, &total), rt::kStatusExpCalcError);
  EXPECT_EQ(total, INT64_MAX - 10);
}

TEST_F(AcBalanceTest, MergeAddsSidesAndKeepsOnlyFailingStatuses) {
  ac::AcBalance m = ac::AcBalanceMerge({100, 40, 0}, {1, 2, 0});
  EXPECT_EQ(m.first, 101);
  EXPECT_EQ(m.second, 42);
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(ac::AcBalanceMerge({0, 0, 2}, {0, 0, 1}).status, 0) << "3 is below 128";
  EXPECT_EQ(ac::AcBalanceMerge({0, 0, rt::kStatusSqlError}, {0, 0, 0}).status, rt::kStatusSqlError);
  EXPECT_EQ(ac::AcBalanceMerge({0, 0, 128}, {0, 0, 34}).status, 162) << "ORed";
  EXPECT_EQ(ac::AcBalanceMerge({INT64_MAX, 0, 0}, {1, 0, 0}).status, rt::kStatusExpCalcError);
}

// Month edges --------------------------------------------------------------------------------------

TEST_F(AcBalanceTest, MonthEdgesOfFirstMiddleAndLastDays) {
  struct Case {
    const char* date;
    const char* edge[4];
  };
  const Case cases[] = {
      {"20240101", {"20240101", "20231231", "20240101", "20240131"}},
      {"20240115", {"20240201", "20231231", "20240101", "20240131"}},
      {"20240131", {"20240201", "20240131", "20240101", "20240131"}},
      {"20240201", {"20240201", "20240131", "20240201", "20240229"}},  // leap year
      {"20240215", {"20240301", "20240131", "20240201", "20240229"}},
      {"20240229", {"20240301", "20240229", "20240201", "20240229"}},
      {"20230215", {"20230301", "20230131", "20230201", "20230228"}},
      {"20240315", {"20240401", "20240229", "20240301", "20240331"}},
      {"20240331", {"20240401", "20240331", "20240301", "20240331"}},
      // The month before April ends on its 31st: a record dated 31 March is a whole month's.
      {"20240415", {"20240501", "20240331", "20240401", "20240430"}},
      {"20240430", {"20240501", "20240430", "20240401", "20240430"}},
      {"20241201", {"20241201", "20241130", "20241201", "20241231"}},
      {"20241215", {"20250101", "20241130", "20241201", "20241231"}},
      {"20241231", {"20250101", "20241231", "20241201", "20241231"}},
  };
  for (const Case& c : cases) {
    for (uint16_t mode = 0; mode < 4; ++mode) {
      EXPECT_EQ(Text([&] { return ac::AcMonthEdge(P(c.date), mode); }), c.edge[mode]) << c.date << " mode " << mode;
    }
  }
  EXPECT_EQ(Text([] { return ac::AcMonthEdge(P(""), 0); }), "");
  EXPECT_EQ(Text([] { return ac::AcMonthEdge(P("20240230"), 3); }), "20240230") << "no date: unchanged";
}

// Splitting a range --------------------------------------------------------------------------------

TEST_F(AcBalanceTest, RangeSplitsIntoHeadMonthsAndTail) {
  struct Case {
    const char *from, *to, *suffix;
    std::vector<std::string> pieces;  // "H low..high", "M from..to", "T low..high"
  };
  const Case cases[] = {
      {"20240301", "20240331", "", {"M 20240301..20240331"}},
      {"20240305", "20240320", "", {"H 20240305..20240320"}},
      {"20240101", "20240415", "", {"M 20240101..20240331", "T 20240401..20240415"}},
      {"20240305", "20240331", "", {"H 20240305..20240331"}},
      {"20240115", "20240310", "", {"H 20240115..20240131", "M 20240201..20240229", "T 20240301..20240310"}},
      {"20231215", "20240110", "", {"H 20231215..20231231", "T 20240101..20240110"}},
      {"20230101", "20231231", "", {"M 20230101..20231231"}},
      {"20240401", "20240415", "", {"T 20240401..20240415"}},
      // The key suffix ends the high keys of the line pieces.
      {"20240305", "20240410", "00012", {"H 20240305..2024033100012", "T 20240401..2024041000012"}},
      // A range that ends before it starts has no pieces.
      {"20240320", "20240305", "", {}},
      // No opening date: every period record up to the last whole month.
      {"", "20240415", "", {"M ..20240331", "T 20240401..20240415"}},
      {"2024", "20240415", "", {}},
      {"20240101", "", "", {}},
  };
  for (const Case& c : cases) {
    const ac::AcBalancePlan p = ac::AcBalanceSplit(P(c.from), P(c.to), P(c.suffix));
    std::vector<std::string> pieces;
    if (p.head) pieces.push_back("H " + p.headLow + ".." + p.headHigh);
    if (p.months) pieces.push_back("M " + p.monthFrom + ".." + p.monthTo);
    if (p.tail) pieces.push_back("T " + p.tailLow + ".." + p.tailHigh);
    EXPECT_EQ(pieces, c.pieces) << c.from << ".." << c.to;
  }
}

TEST_F(AcBalanceTest, FiscalStartMovesBackAYearAtATime) {
  struct Case {
    const char *fape, *date, *start;
  };
  const Case cases[] = {
      {"20240101", "20240415", "20240101"}, {"20250101", "20240415", "20240101"},
      {"20270101", "20240415", "20240101"}, {"20240101", "20240101", "20240101"},
      {"20240101", "20231231", "20230101"}, {"20240701", "20240630", "20230701"},
      {"20240229", "20240228", "20230301"},  // a year back from 29 February is the runtime's 1 March
      {"", "20240415", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(rt::VarAssign(P("FAPE$"), P(c.fape)), rt::kStatusOk);
    EXPECT_EQ(Text([&] { return ac::AcFiscalStart(P(c.date)); }), c.start) << c.fape << " " << c.date;
  }
}

// The field vocabulary ---------------------------------------------------------------------------

TEST_F(AcBalanceTest, FileChannelsAndColumnNames) {
  const uint16_t files[] = {3, 6, 7, 8, 9, 10, 0};
  for (uint16_t i = 0; i < 7; ++i) EXPECT_EQ(ac::AcFileChannel(i), files[i]) << i;
  const char* names[] = {"",         "CODE",      "CUR_PASSIVE", "CUR_ASSETS", "DATE",      "ENTRY",
                         "TYPE",     "PASS_ACC",  "ASSET_ACC",   "AMOUNT",     "ACC.",      "DATE",
                         "P_EXPIRED", "A_EXPIRED", "ACC_ID{%s}",
                         "CHK#(PASS_ACC{}>'0';-VNC1#;VNC1#)", "ACCOUNT.%s{3}",
                         "'.,CODE{6}, ,SUBACC{6},_,SUBACC{6}'", ""};
  for (uint16_t n = 0; n <= 18; ++n) EXPECT_EQ(Text([&] { return ac::AcColumnName(n); }), names[n]) << n;
}

// Every field name that message 1020 gives a file is a field of that file in the sample
// dictionary, and the account codes are 8 characters long.
TEST_F(AcBalanceTest, SampleDictionaryHoldsEveryNamedField) {
  ASSERT_EQ(rt::DictLoad(P(kApp), P("CO"), rt::kStrEmpty), rt::kStatusOk);
  struct Item {
    uint16_t column, index;
  };
  const Item items[] = {{1, ac::kAcFileAccounts},  {2, ac::kAcFileAccounts},  {3, ac::kAcFileAccounts},
                        {4, ac::kAcFileEntries},   {5, ac::kAcFileEntries},   {6, ac::kAcFileEntries},
                        {7, ac::kAcFileEntries},   {8, ac::kAcFileEntries},   {9, ac::kAcFileEntries},
                        {10, ac::kAcFilePeriods},  {11, ac::kAcFilePeriods},  {12, ac::kAcFilePeriods},
                        {13, ac::kAcFilePeriods}};
  for (const Item& it : items) {
    const uint16_t file = ac::AcFileChannel(it.index);
    const std::string name = Text([&] { return ac::AcColumnName(it.column); });
    EXPECT_NE(rt::DictFieldByName(file, P(name)), rt::kDictNoField) << name << "{" << file << "}";
  }
  // ACC_ID{%s} names the account-type field of the accounts and of the period records.
  for (uint16_t file : {8, 10}) EXPECT_NE(rt::DictFieldByName(file, P("ACC_ID")), rt::kDictNoField) << file;
  // The masks of the company file and the pairs of the registry.
  for (const char* f : {"ACCOUNT.1", "ACCOUNT.2", "ACCOUNT.3"}) EXPECT_NE(rt::DictFieldByName(3, P(f)), rt::kDictNoField);
  for (const char* f : {"CODE", "SUBACC"}) EXPECT_NE(rt::DictFieldByName(6, P(f)), rt::kDictNoField);
  // Key 1 of the entries begins with DATE and ENTRY; key 1 of the periods with ACC.
  uint16_t fields[5] = {};
  uint16_t count = 0;
  ASSERT_EQ(rt::DictKeyFields(9, 1, fields, &count), rt::kStatusOk);
  ASSERT_GE(count, 2);
  EXPECT_EQ(S(rt::DictFieldName(9, fields[0])), "DATE");
  EXPECT_EQ(S(rt::DictFieldName(9, fields[1])), "ENTRY");
  ASSERT_EQ(rt::DictKeyFields(10, 1, fields, &count), rt::kStatusOk);
  EXPECT_EQ(S(rt::DictFieldName(10, fields[0])), "ACC.");
  EXPECT_EQ(ac::AcCodeLength(), 8);
}

TEST_F(AcBalanceTest, CodeLengthIsZeroWithoutTheAccountsFile) { EXPECT_EQ(ac::AcCodeLength(), 0); }

}  // namespace
