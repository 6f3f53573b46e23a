// Registration of the business-administration natives: their order and codes after the two
// natives of hook phase 1, the stand-in that keeps the codes when the payment schedules are not
// linked, and a full native table stopping the first group.
#include <gtest/gtest.h>

#include <string>

#include "mgtest.h"
#include "programs/accounting/acpaydate.h"
#include "runtime/core/fn.h"

namespace mgtest {
namespace {

rt::Status Dummy(const rt::FnArgKinds&) { return rt::kStatusOk; }
int gPayDateCalls = 0;
rt::Status PayDateRegister() {
  ++gPayDateCalls;
  return rt::FnRegister(P("PayDate$"), Dummy);
}

class MgNatives : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    vntest::RuntimeTest::SetUp();
    rt::ExpInit();
  }
};

TEST_F(MgNatives, CodesFollowTheOrderAfterPhaseOne) {
  ASSERT_EQ(rt::FnRegister(P("StatMove"), Dummy), rt::kStatusOk);
  ASSERT_EQ(rt::FnRegister(P("IntegrityReport"), Dummy), rt::kStatusOk);
  gPayDateCalls = 0;
  ASSERT_EQ(mg::MgNativesRegister(PayDateRegister), rt::kStatusOk);
  EXPECT_EQ(gPayDateCalls, 1);
  for (uint16_t i = 0; i < mg::kMgNativeCount; ++i) {
    EXPECT_EQ(rt::FnCode(P(mg::kMgNativeNames[i])), 36 + i) << mg::kMgNativeNames[i];
  }
}

TEST_F(MgNatives, AStandInKeepsTheCodesWithoutPaymentSchedules) {
  ASSERT_EQ(mg::MgNativesRegister(nullptr), rt::kStatusOk);
  EXPECT_EQ(rt::FnCode(P("Mod")), 34 + 7);
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  EXPECT_EQ(rt::ExpEvaluate(P("PayDate$('20240101')")), rt::kStatusDataError);
  rt::TmpMark(mark);
}

TEST_F(MgNatives, ThePaymentSchedulesGiveThemTheRealPayDate) {
  ASSERT_EQ(mg::MgNativesRegister(ac::PayDateStrRegister), rt::kStatusOk);
  EXPECT_EQ(rt::FnCode(P("PayDate$")), 34 + 5);
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  // The same instalment date as the accounting program computes: 31 January plus 30 days.
  ASSERT_EQ(rt::ExpEvaluate(P("PayDate$('20240131';30;0;1;1)")), 1);
  EXPECT_EQ(S(rt::TmpTop()), "20240229");
  rt::TmpMark(mark);
}

TEST_F(MgNatives, AFailureStopsTheFirstGroupAndIsTheAnswer) {
  // 13 slots taken: VATv, VAT$ and AUTONUM fit, DocSer$ gives 168 and ends the first group;
  // the later natives find the table full too.
  for (int i = 0; i < 13; ++i) ASSERT_EQ(rt::FnRegister(P("N" + std::to_string(i)), Dummy), rt::kStatusOk);
  EXPECT_EQ(mg::MgNativesRegister(nullptr), rt::kStatusDataOutBound);
  EXPECT_NE(rt::FnCode(P("AUTONUM")), 0);
  EXPECT_EQ(rt::FnCode(P("DocSer$")), 0);
  EXPECT_EQ(rt::FnCode(P("FN$TXTN")), 0);
}

}  // namespace
}  // namespace mgtest
