// Due dates of payment schedules: instalment dates by day and month steps (month ends, the
// 29th to 31st across February and leap years, year ends, spans longer than one DateAdd step),
// pay-day lists, and the native PayDate$ called from expressions with its failures.
#include <gtest/gtest.h>

#include <string>

#include "programs/accounting/acpaydate.h"
#include "programs/accounting/acshell.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/mem.h"
#include "support/rttest.h"

namespace {

using vntest::P;
using vntest::S;

// Date texts pass through the temporary stack, so even the pure cases need the store.
class PayDates : public vntest::RuntimeTest {};

struct DueCase {
  int32_t date;
  int32_t first, d, m, n;
  const char* payDays;
  int32_t due;  // 0: no valid result
};

TEST_F(PayDates, InstalmentDatesByDayAndMonthSteps) {
  const DueCase cases[] = {
      // A first offset of 30 without a day step is one month (day clipped); 31 is days.
      {20240131, 30, 0, 1, 1, "", 20240229},
      {20240131, 31, 0, 1, 1, "", 20240302},
      {20241130, 60, 0, 0, 1, "", 20250130},
      {20240331, -30, 0, 0, 1, "", 20240229},
      // With a day step the 30 stays days.
      {20240131, 30, 10, 0, 1, "", 20240301},
      // Instalment n is n - 1 steps from the first date.
      {20240115, 0, 0, 1, 3, "", 20240315},
      {20240115, 0, 10, 1, 3, "", 20240204},
      {20240115, 0, 0, 0, 5, "", 20240115},
      // n 0 is the date itself, even with a pay-day list.
      {20240131, 30, 0, 1, 0, "5", 20240131},
      // Month ends: every step counts from the first date, so the 31st comes back.
      {20240131, 0, 0, 1, 2, "", 20240229},
      {20240131, 0, 0, 1, 3, "", 20240331},
      {20240131, 0, 0, 1, 4, "", 20240430},
      {20240131, 0, 0, 1, 14, "", 20250228},
      // 29th and 30th across February, leap and not.
      {20230129, 0, 0, 1, 2, "", 20230228},
      {20230130, 0, 0, 1, 2, "", 20230228},
      {20240129, 0, 0, 1, 2, "", 20240229},
      {20240130, 0, 0, 1, 2, "", 20240229},
      {20240229, 0, 0, 12, 2, "", 20250228},
      {20240229, 0, 0, 12, 3, "", 20260228},
      {20240229, 0, 0, 48, 2, "", 20280229},
      // Year ends.
      {20241231, 0, 0, 1, 2, "", 20250131},
      {20241231, 0, 0, 2, 2, "", 20250228},
      {20241215, 0, 30, 0, 2, "", 20250114},
      {20241231, 0, 0, -1, 13, "", 20231231},
      // Spans that DateAdd would read as a date to measure from: 36 x 365 days, 34 x 300 months.
      {20000101, 0, 365, 0, 37, "", 20351223},
      {20240131, 0, 0, 300, 35, "", 28740131},
      // Past the last valid date.
      {99991215, 0, 30, 0, 2, "", 0},
      {99990131, 0, 0, 1, 13, "", 0},
  };
  for (const DueCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.date) + " first " + std::to_string(c.first) + " d " + std::to_string(c.d) +
                 " m " + std::to_string(c.m) + " n " + std::to_string(c.n));
    EXPECT_EQ(ac::PayDateCompute(c.date, c.first, c.d, c.m, c.n, P(c.payDays)), c.due);
  }
}

TEST_F(PayDates, MovesToTheNextListedDay) {
  const struct {
    int32_t date;
    const char* payDays;
    int32_t due;
  } cases[] = {
      {20240307, "5,20", 20240320},
      {20240325, "5,20", 20240405},
      {20240320, "20", 20240320},       // already a pay day
      {20240410, "31", 20240430},       // beyond the month: its last day
      {20240215, "31", 20240229},
      {20230215, "31", 20230228},
      {20240402, "5,31", 20240405},     // the month end does not hide the nearer 5th
      {20240131, "30", 20240229},       // next month's day clipped to February
      {20230131, "29,30", 20230228},
      {20241220, "15", 20250115},       // into the next year
      {20240307, "", 20240307},
      {20240307, "0,,45,-3", 20240307},  // no valid day: unchanged
      {20240307, "45,10", 20240310},     // 45 is no pay day
      {99991231, "5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.date) + " '" + c.payDays + "'");
    EXPECT_EQ(ac::PayDayAdjust(c.date, P(c.payDays)), c.due);
  }
  // Applied after the steps: the 5th plus one month moves to the 10th.
  EXPECT_EQ(ac::PayDateCompute(20240105, 0, 0, 1, 2, P("10,25")), 20240210);
  EXPECT_EQ(ac::PayDateCompute(20240126, 0, 0, 1, 2, P("10,25")), 20240310);
}

// The native through the expression engine, registered in the accounting program's order.
class PayDateNative : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    vntest::RuntimeTest::SetUp();
    rt::ExpInit();
    ASSERT_EQ(ac::AcStatMoveRegister(), rt::kStatusOk);
    ac::AcNativesRegister();
    ASSERT_EQ(ac::AcPayDateRegister(), rt::kStatusOk);
  }

  struct Result {
    rt::Status st;
    std::string value;
  };
  // Evaluates expr and checks that the argument stack and the temporary stack are as before.
  Result Eval(const std::string& expr) {
    const uint16_t depth = rt::DynStrCount(rt::kSlotArgs);
    const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
    Result r{rt::ExpEvaluate(P(expr)), ""};
    if (r.st == rt::kExpString) r.value = S(rt::TmpTop());
    rt::TmpMark(mark);
    EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), depth) << "argument stack after " << expr;
    return r;
  }
};

TEST_F(PayDateNative, TakesCode46AndAnswersTheDueDate) {
  EXPECT_EQ(rt::FnCode(P("PayDate$")), 46);
  const struct {
    const char* expr;
    const char* due;
  } cases[] = {
      {"PayDate$('20240131';30;0;1;1)", "20240229"},
      {"PayDate$('20240131';31;0;1;1)", "20240302"},
      {"PayDate$('20240115';0;10;0;3)", "20240204"},
      {"PayDate$('20240115';;;1;3)", "20240315"},                 // empty numbers are 0
      {"PayDate$('20240307';0;0;0;1;'5,20')", "20240320"},
      {"PayDate$('20240325';0;0;0;1;'5,20')", "20240405"},
      {"PayDate$('20240131';0;0;1;2;'')", "20240229"},
      {"PayDate$(' 20240131 ';0;0;1;2)", "20240229"},
      {"PayDate$('anything';30;0;1;0;'5')", "anything"},          // n 0: the argument as given
      {"IDATE$='20231130',VCD=0,VCM=1,VNEX=4,PayDate$(IDATE$;0;VCD;VCM;VNEX)", "20240229"},
  };
  for (const auto& c : cases) {
    Result r = Eval(c.expr);
    EXPECT_EQ(r.st, rt::kExpString) << c.expr;
    EXPECT_EQ(r.value, c.due) << c.expr;
  }
}

TEST_F(PayDateNative, FailuresLeaveTheArgumentStackAsItWas) {
  // A caller's own argument below the call must survive every failure.
  ASSERT_EQ(rt::DynStrPush(rt::kSlotArgs, P("outer")), rt::kStatusOk);
  const struct {
    const char* expr;
    rt::Status st;
  } cases[] = {
      {"PayDate$('20240131';0;0;1)", rt::kStatusSyntaxError},
      {"PayDate$('20240131';0;0;1;1;'5';7)", rt::kStatusSyntaxError},
      {"PayDate$(20240131;0;0;1;1)", rt::kStatusIncompatibleTypes},
      {"PayDate$('20240131';'30';0;1;1)", rt::kStatusIncompatibleTypes},
      {"PayDate$('20240131';0;0;1;'2')", rt::kStatusIncompatibleTypes},
      {"PayDate$('20240131';0;0;1;1;5)", rt::kStatusIncompatibleTypes},
      {"PayDate$('20240230';0;0;1;1)", rt::kStatusDataError},
      {"PayDate$('2024013A';0;0;1;1)", rt::kStatusDataError},
      {"PayDate$('2024131';0;0;1;1)", rt::kStatusDataError},
      {"PayDate$('';0;0;1;1)", rt::kStatusDataError},
      {"PayDate$('99991231';1;0;0;1)", rt::kStatusDataError},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expr).st, c.st) << c.expr;
  EXPECT_EQ(S(rt::DynStrTop(rt::kSlotArgs)), "outer");
  // And a good call after them still works.
  EXPECT_EQ(Eval("PayDate$('20240131';30;0;1;1)").value, "20240229");
  ASSERT_EQ(rt::DynStrPop(rt::kSlotArgs), rt::kStatusOk);
}

TEST_F(PayDates, PayDateStrRegisterInstallsTheSameNative) {
  rt::ExpInit();
  ASSERT_EQ(ac::PayDateStrRegister(), rt::kStatusOk);
  EXPECT_EQ(rt::FnCode(P("PayDate$")), rt::kFnNativeFirst);
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  ASSERT_EQ(rt::ExpEvaluate(P("PayDate$('20241231';0;0;2;2)")), rt::kExpString);
  EXPECT_EQ(S(rt::TmpTop()), "20250228");
  rt::TmpMark(mark);
}

}  // namespace
