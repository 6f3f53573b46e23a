// The business-administration natives' suites: a fresh runtime with the natives registered in
// their order, and expressions evaluated the way procedures evaluate them, each call checked to
// leave the argument stack as deep as it found it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "programs/management/mgnatives.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/sysvar.h"
#include "support/rttest.h"

namespace mgtest {

using vntest::P;
using vntest::S;

// The answer of ExpEvaluate and the value: a number as text with _PRECIS decimals ("0" for
// zero), a string as its bytes.
struct Result {
  rt::Status st;
  std::string value;
  int64_t number = 0;
};

class MgTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    vntest::RuntimeTest::SetUp();
    rt::ExpInit();
    ASSERT_EQ(mg::MgNativesRegister(nullptr), rt::kStatusOk);
    rt::VarSysSet(rt::kSysDX, 2);
  }

  Result Eval(const std::string& expr) {
    const uint16_t depth = rt::DynStrCount(rt::kSlotArgs);
    const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
    Result r{rt::ExpEvaluate(P(expr)), ""};
    if (r.st == rt::kExpNumber) {
      r.number = rt::NumOfBin(rt::TmpTop());
      r.value = r.number == 0 ? "0" : S(rt::NumToText(r.number));
    } else if (r.st == rt::kExpString) {
      r.value = S(rt::TmpTop());
    }
    rt::TmpMark(mark);
    EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), depth) << "argument stack after " << expr;
    return r;
  }
  std::string Str(const std::string& expr) {
    Result r = Eval(expr);
    EXPECT_EQ(r.st, rt::kExpString) << expr;
    return r.value;
  }
  std::string Num(const std::string& expr) {
    Result r = Eval(expr);
    EXPECT_EQ(r.st, rt::kExpNumber) << expr;
    return r.value;
  }
  rt::Status Fails(const std::string& expr) { return Eval(expr).st; }
};

}  // namespace mgtest
