// StGetList on the demo company: the list NEW builds over a date range of the entry lines
// against the test's own SELECT of the same values, with its flags (unique, descending), the
// value bounds, an empty range, and KILL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/accounting/acdemo_fixture.h"
#include "runtime/app/sysprogress.h"

namespace {

using actest::kEntries;
using rt::Status;
using vntest::P;
using vntest::S;

class AcStListDbTest : public actest::AcDemoDbTest {
 protected:
  void SetUp() override {
    AcDemoDbTest::SetUp();
    rt::VarSysSet(rt::kSysCurFil, kEntries);
  }
  // Runs a call; its status, and its numeric result as an integer (-1 when nothing was pushed).
  static std::pair<Status, int64_t> Call(const std::string& expr) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    const Status st = rt::ExpEvaluate(P(expr));
    const int64_t v = st == rt::kExpNumber ? vntest::TopNumber() / 100 : -1;
    rt::TmpMark(m);
    return {st, v};
  }
  std::vector<std::string> Column(const std::string& sql) { return admin_->Rows(sql); }
};

TEST_F(AcStListDbTest, NewListsTheValuesOfTheRangeByItsFlags) {
  const std::string range = "\"DATE\" BETWEEN '20260115' AND '20260228'";
  struct Case {
    const char* call;
    std::string sql;
  };
  const Case cases[] = {
      // Unique: each account once, in order, although several groups (dates) hold it.
      {"StGetList('NEW';1;'20260115';'20260228';8;1;'PASS_ACC{9}')",
       "SELECT DISTINCT \"PASS_ACC\" FROM entries WHERE " + range + " ORDER BY 1"},
      // Descending.
      {"StGetList('NEW';1;'20260115';'20260228';8;3;'PASS_ACC{9}')",
       "SELECT DISTINCT \"PASS_ACC\" FROM entries WHERE " + range + " ORDER BY 1 DESC"},
      // Without flag 1 every value of every line is listed.
      {"StGetList('NEW';1;'20260115';'20260228';8;0;'ASSET_ACC{9}')",
       "SELECT \"ASSET_ACC\" FROM entries WHERE " + range + " ORDER BY 1"},
      // Two fields into one list.
      {"StGetList('NEW';1;'20260115';'20260228';8;1;'PASS_ACC{9},ASSET_ACC{9}')",
       "SELECT a FROM (SELECT \"PASS_ACC\" a FROM entries WHERE " + range + " UNION SELECT \"ASSET_ACC\" FROM entries "
       "WHERE " + range + ") s ORDER BY 1"},
      // Values from value$ on.
      {"StGetList('NEW';1;'20260115';'20260228';8;1;'PASS_ACC{9}';'47')",
       "SELECT DISTINCT \"PASS_ACC\" FROM entries WHERE " + range + " AND \"PASS_ACC\" >= '47' ORDER BY 1"},
      // With equal$, only value$ itself.
      {"StGetList('NEW';1;'20260115';'20260228';8;0;'PASS_ACC{9}';'47200000';'S')",
       "SELECT \"PASS_ACC\" FROM entries WHERE " + range + " AND \"PASS_ACC\" = '47200000'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const std::vector<std::string> expected = Column(c.sql);
    ASSERT_FALSE(expected.empty());
    auto [st, result] = Call(c.call);
    EXPECT_EQ(st, rt::kExpNumber);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ac::StGetListItems(), expected);
    EXPECT_FALSE(rt::SysProgressShown());  // the popup is gone once the walk ends
  }
  // GET changes nothing; KILL frees the list.
  EXPECT_EQ(Call("StGetList('GET')").second, 0);
  EXPECT_FALSE(ac::StGetListItems().empty());
  EXPECT_EQ(Call("StGetList('KILL')").second, 0);
  EXPECT_TRUE(ac::StGetListItems().empty());
  EXPECT_EQ(Call("StGetList('OTHER')").second, 0);
  EXPECT_EQ(Call("StGetList()").first, rt::kStatusSyntaxError);
}

TEST_F(AcStListDbTest, ARangeWithoutRecordsAnswersTheReadStatusAndBuildsNoList) {
  ASSERT_EQ(Call("StGetList('NEW';1;'20260115';'20260228';8;1;'PASS_ACC{9}')").second, 0);
  ASSERT_FALSE(ac::StGetListItems().empty());
  auto [st, result] = Call("StGetList('NEW';1;'20270101';'20271231';8;1;'PASS_ACC{9}')");
  EXPECT_EQ(st, rt::kExpNumber);
  EXPECT_EQ(result, 2);
  // The list of the earlier call stays as it was: no list was built for the empty range.
  EXPECT_FALSE(ac::StGetListItems().empty());
  // A field that is no field ends NEW with its parse status.
  EXPECT_EQ(Call("StGetList('NEW';1;'20260115';'20260228';8;1;'NOSUCH{9}')").first, rt::kStatusSyntaxError);
}

}  // namespace
