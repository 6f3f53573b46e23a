// Numbers of the language: number texts both ways at several _PRECIS values, rounding halves
// away from zero, integer texts, the 8-byte stack form, and arithmetic that reports overflow
// with a status instead of wrapping or trapping.
#include "runtime/core/number.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace {

using rt::Status;
using rt::StrPair;

// The pair points into the string passed in. For a literal that string is a temporary that dies at
// the end of the full expression, so call this inside the call that uses the pair and don't keep
// the result.
StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
std::string S(StrPair p) { return std::string(rt::StrView(p)); }

class NumberTest : public ::testing::Test {
 protected:
  // The store is set up anew for each test, after the memory limits and before the mark is read.
  // Tests that never call Precis count on two decimals, which is why -7 becomes -700 further down.
  void SetUp() override {
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  // Entries that the test left on the temporary stack are dropped first, by going back to the mark
  // from SetUp, and only then is the store freed.
  void TearDown() override {
    rt::TmpMark(mark_);
    rt::VarStoreFree();
  }
  static void Precis(int16_t p) { rt::VarSysSet(rt::kSysPrecis, p); }
  uint16_t mark_ = 0;
};

// Number texts ------------------------------------------------------------------

struct ToTextCase {
  int16_t precis;
  // The value is n divided by 10 to the power of precis, so 12345 with precis 2 stands for 123.45.
  int64_t n;
  const char* text;
};

TEST_F(NumberTest, ToTextHasNoLeadingZeroNorTrailingDecimalZeros) {
  // Zero gives an empty text with decimals but "0" without them. Only zeros after the point are
  // dropped, so 120 stays "120" at precis 0, while -120 at precis 2 becomes "-1.2". INT64_MIN is
  // included because its magnitude does not fit in int64_t, so a plain negation would overflow.
  const ToTextCase cases[] = {
      {2, 12345, "123.45"}, {2, 12300, "123"},  {2, 5, ".05"},     {2, -5, "-.05"},
      {2, -120, "-1.2"},    {2, 0, ""},         {2, 100, "1"},     {2, 1, ".01"},
      {0, 0, "0"},          {0, -7, "-7"},      {0, 120, "120"},   {4, 12345, "1.2345"},
      {4, 10, ".001"},      {4, -12340000, "-1234"},               {3, 1005, "1.005"},
      {2, INT64_MIN, "-92233720368547758.08"},  {2, INT64_MAX, "92233720368547758.07"},
  };
  for (const auto& c : cases) {
    Precis(c.precis);
    EXPECT_EQ(S(rt::NumToText(c.n)), c.text) << "P=" << c.precis << " n=" << c.n;
  }
}

struct FromTextCase {
  int16_t precis;
  const char* text;
  int64_t n;
};

TEST_F(NumberTest, FromTextRoundsExtraDigitsHalfAwayFromZero) {
  // D marks a power of ten: 12D2 is 1200, stored as 120000 with two decimals, and 12D-1 is 1.2,
  // stored as 120. Rounding looks at the value and not at the count of digits: 0.005 is half a
  // unit and gives 1, 0.0049 is less and gives 0. Long runs of leading zeros or extra decimals are
  // no overflow.
  const FromTextCase cases[] = {
      {2, "1.235", 124},     {2, "-1.235", -124},  {2, "1.234", 123},   {2, "-1.234", -123},
      {2, "12D2", 120000},   {2, " 7 ", 700},      {2, ".05", 5},       {2, "-.05", -5},
      {2, "0.005", 1},       {2, "0.0049", 0},     {2, "", 0},          {2, "+3", 300},
      {0, "2.5", 3},         {0, "-2.5", -3},      {0, "2.49", 2},      {4, "1.23456", 12346},
      {4, "-0.00005", -1},   {3, "1", 1000},       {2, "000000000000000000000000012.5", 1250},
      {2, "1.5D2", 15000},   {2, "12D-1", 120},    {2, "1.2345678901234567890123", 123},
      {2, "92233720368547758.07", INT64_MAX},      {2, "-92233720368547758.08", INT64_MIN},
  };
  for (const auto& c : cases) {
    Precis(c.precis);
    Status st = rt::kStatusOk;
    EXPECT_EQ(rt::NumFromText(P(c.text), &st), c.n) << "P=" << c.precis << " '" << c.text << "'";
    EXPECT_EQ(st, rt::kStatusOk) << c.text;
  }
}

TEST_F(NumberTest, FromTextAnswersZeroWithStatusForNonNumbers) {
  // The whole text has to be a number, so "12abc" is not read as 12. A sign, a point or a D
  // without its digits fails too, as does a space after the sign.
  for (const char* text : {"abc", "12abc", "-", ".", "1.2.3", "12D", "D2", "- 5", "1,5"}) {
    Status st = rt::kStatusOk;
    EXPECT_EQ(rt::NumFromText(P(text), &st), 0) << text;
    EXPECT_EQ(st, rt::kStatusNumInvalid) << text;
  }
}

TEST_F(NumberTest, FromTextOfAValueBeyondSixtyFourBitsIsAStatusNotAnExit) {
  // A typed exponent must not take the program down, nor wrap into a wrong value.
  for (const char* text : {"1D30000", "1D99999999999999999999", "92233720368547758.08", "123456789012345678901"}) {
    // The status starts as OK for each text, so one left by the previous text cannot satisfy the
    // check. With two decimals 92233720368547758.08 scales to 2^63, one more than INT64_MAX,
    // although the same digits with a minus sign fit.
    Status st = rt::kStatusOk;
    EXPECT_EQ(rt::NumFromText(P(text), &st), 0) << text;
    EXPECT_EQ(st, rt::kStatusNumOverflow) << text;
  }
  // A large negative exponent is just a small number.
  Status st = rt::kStatusOk;
  EXPECT_EQ(rt::NumFromText(P("5D-30000"), &st), 0);
  EXPECT_EQ(st, rt::kStatusOk);
}

TEST_F(NumberTest, TextRoundTripsAtEachPrecision) {
  for (int16_t p : {0, 2, 5, 14}) {
    Precis(p);
    // These are scaled values, so at precis 14 the 1 is written as a point, thirteen zeros and a
    // 1. The text must keep each digit that counts for the same integer to come back.
    for (int64_t n : {int64_t{1}, int64_t{-1}, int64_t{10}, int64_t{123456789}, int64_t{-98765}, INT64_MAX, INT64_MIN}) {
      Status st = rt::kStatusOk;
      EXPECT_EQ(rt::NumFromText(rt::NumToText(n), &st), n) << "P=" << p;
      EXPECT_EQ(st, rt::kStatusOk);
    }
  }
}

TEST_F(NumberTest, PrecisBeyondItsLimitsIsClamped) {
  Precis(-3);
  EXPECT_EQ(rt::NumPrecis(), 0);
  Precis(40);
  EXPECT_EQ(rt::NumPrecis(), rt::kVarMaxPrecis);
  // The scale factor shows the limit in effect: 1 becomes 10^14, so 40 was cut to 14 decimals.
  EXPECT_EQ(rt::NumFromInt(1), 100000000000000);
}

// Scaled integers and the stack form -------------------------------------------------------

TEST_F(NumberTest, FromIntScalesByPrecisAndReportsOverflow) {
  EXPECT_EQ(rt::NumFromInt(-7), -700);
  EXPECT_EQ(rt::NumFromIntText(P("12x")), 1200);
  EXPECT_EQ(rt::NumFromIntText(P("si")), 100);  // a yes-word reads as 1
  Precis(14);
  Status st = rt::kStatusOk;
  // 100000 times 10^14 is 10^19, above the largest int64_t of about 9.22 × 10^18.
  EXPECT_EQ(rt::NumFromInt64(100000, &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);
  EXPECT_EQ(rt::NumFromInt(INT32_MIN, &st), 0);
}

TEST_F(NumberTest, BinaryFormIsEightLittleEndianBytesOnTheStack) {
  // NumToBin leaves its result on the temporary stack, so TmpTopNumber can read the same eight
  // bytes back as a number.
  StrPair bin = rt::NumToBin(0x0102030405060708LL);
  ASSERT_EQ(bin.len, rt::kNumBinSize);
  EXPECT_EQ(static_cast<uint8_t>(bin.ptr[0]), 0x08);
  EXPECT_EQ(static_cast<uint8_t>(bin.ptr[7]), 0x01);
  EXPECT_EQ(rt::TmpTopNumber(), 0x0102030405060708LL);

  // Each conversion pushes a new entry, and the reads that follow refer to the newest one. Reading
  // does not remove it: the three checks below all see the same -1.25.
  rt::NumTextToBin(P("-1.25"));
  EXPECT_EQ(rt::TmpTopNumber(), -125);
  EXPECT_EQ(rt::NumTopInt(), -1);  // -1.25 rounds to -1
  EXPECT_EQ(S(rt::NumTopText()), "-1.25");
  rt::NumTextToBin(P("-1.5"));
  EXPECT_EQ(rt::NumTopInt(), -2);  // halves away from zero

  rt::NumIntToBin(42);
  EXPECT_EQ(rt::TmpTopNumber(), 4200);
  rt::NumTextToBin(P("abc"));  // no number: 0
  EXPECT_EQ(rt::TmpTopNumber(), 0);
  // A text that is no number pushes 0, but an overflow is reported through the returned pair, and
  // StrStatus extracts the status from it.
  EXPECT_EQ(rt::StrStatus(rt::NumTextToBin(P("1D40"))), rt::kStatusNumOverflow);
  Precis(14);
  EXPECT_EQ(rt::StrStatus(rt::NumIntToBin(1000000)), rt::kStatusNumOverflow);
}

TEST_F(NumberTest, TopNumberOfOtherLengths) {
  // Entries that are not eight bytes long have fixed answers: 0 for an empty one and -1 for these
  // three bytes.
  rt::TmpPush(rt::kStrEmpty);
  EXPECT_EQ(rt::TmpTopNumber(), 0);
  rt::TmpPush(P("abc"));
  EXPECT_EQ(rt::TmpTopNumber(), -1);
}

// Integer texts ----------------------------------------------------------------------

TEST_F(NumberTest, IntTextInAnyBase) {
  struct Case {
    int32_t value;
    uint16_t base;
    const char* text;
  } const cases[] = {
      {0, 10, "0"},   {255, 16, "FF"}, {-255, 16, "-FF"}, {35, 36, "Z"},
      {5, 2, "101"},  {INT32_MIN, 10, "-2147483648"},     {INT32_MIN, 2, "-10000000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    // The longest case is INT32_MIN in base 2, a sign and 32 digits, so 33 characters must fit.
    char buffer[40];
    EXPECT_EQ(S(rt::NumIntText(c.value, buffer, sizeof buffer, c.base)), c.text);
  }
  char small[3];
  // Four digits do not fit in three bytes. Base 37 is refused for another reason and with another
  // status: digits and letters reach only to base 36.
  EXPECT_EQ(rt::StrStatus(rt::NumIntText(1234, small, sizeof small, 10)), rt::kStatusDataOutBound);
  EXPECT_EQ(rt::StrStatus(rt::NumIntText(1, small, sizeof small, 37)), rt::kStatusDataError);
}

TEST_F(NumberTest, IntegerTextsBothWays) {
  EXPECT_EQ(S(rt::NumInt16Text(-32768)), "-32768");
  EXPECT_EQ(S(rt::NumIntToText(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(rt::NumInt64FromText(P(" -9223372036854775808")), INT64_MIN);
  // Decimals are cut off here, not rounded, or the answer would be 13.
  EXPECT_EQ(rt::NumInt64FromText(P("12.9")), 12);  // no decimals
  Status st = rt::kStatusOk;
  EXPECT_EQ(rt::NumInt64FromText(P("9223372036854775808"), &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);

  // The width fills the array exactly, with no room for a terminator, so the checks build the
  // string from a length. Filling goes in front of the sign, hence "000-42".
  char out[6];
  ASSERT_EQ(rt::NumIntPadded(-42, 6, '0', out), rt::kStatusOk);
  EXPECT_EQ(std::string(out, 6), "000-42");
  ASSERT_EQ(rt::NumIntPadded(7, 6, ' ', out), rt::kStatusOk);
  EXPECT_EQ(std::string(out, 6), "     7");
  EXPECT_EQ(rt::NumIntPadded(1234567, 6, ' ', out), rt::kStatusDataOutBound);
  EXPECT_EQ(std::string(out, 6), "     7");  // nothing written
}

// Rounding and division ----------------------------------------------------------------

TEST_F(NumberTest, DivRoundHalvesAwayFromZero) {
  struct Case {
    int64_t a, b, q;
  } const cases[] = {
      {5, 10, 1},   {-5, 10, -1}, {14, 10, 1},   {15, 10, 2},  {-15, 10, -2}, {5, -10, -1},
      {-5, -10, 1}, {4, 10, 0},   {-4, 10, 0},   {7, 0, 0},    {INT64_MAX, 2, 4611686018427387904},
      {INT64_MIN, 2, -4611686018427387904},      {INT64_MIN, INT64_MIN, 1}, {INT64_MAX, INT64_MIN, -1},
  };
  for (const auto& c : cases) {
    Status st = rt::kStatusOk;
    EXPECT_EQ(rt::NumDivRound(c.a, c.b, &st), c.q) << c.a << "/" << c.b;
    EXPECT_EQ(st, rt::kStatusOk);
  }
  Status st = rt::kStatusOk;
  // The quotient would be 2^63, the one result that int64_t cannot hold.
  EXPECT_EQ(rt::NumDivRound(INT64_MIN, -1, &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);
}

TEST_F(NumberTest, RoundToFewerDecimalsKeepsTheScale) {
  struct Case {
    int64_t n;
    int from, to;
    int64_t result;
  } const cases[] = {
      {12345, 2, 0, 12300},  {12350, 2, 0, 12400}, {-12350, 2, 0, -12400}, {-12349, 2, 0, -12300},
      {12345, 2, 1, 12350},  {12345, 2, 2, 12345}, {123, 0, 2, 12300},     {-4, 1, 0, 0},
      {5, 1, 0, 10},         {INT64_MAX, 40, 0, 0},
  };
  for (const auto& c : cases) {
    Status st = rt::kStatusOk;
    EXPECT_EQ(rt::NumRound(c.n, c.from, c.to, &st), c.result) << c.n << " " << c.from << "->" << c.to;
    EXPECT_EQ(st, rt::kStatusOk);
  }
  Status st = rt::kStatusOk;
  EXPECT_EQ(rt::NumRound(INT64_MAX, 1, 0, &st), 0);  // rounds up past the largest value
  EXPECT_EQ(st, rt::kStatusNumOverflow);
  st = rt::kStatusOk;
  // This is 922337203685477581, and ten times that exceeds INT64_MAX by 3.
  EXPECT_EQ(rt::NumRound(INT64_MAX / 10 + 1, 0, 1, &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);
}

TEST_F(NumberTest, ScaleUpAndDown) {
  EXPECT_EQ(rt::NumScaleUp(12, 3), 12000);
  // A negative power scales down with rounding: 123.45 becomes 123.
  EXPECT_EQ(rt::NumScaleUp(12345, -2), 123);
  EXPECT_EQ(rt::NumScaleDown(12350, 2), 124);
  EXPECT_EQ(rt::NumScaleDown(-12350, 2), -124);
  EXPECT_EQ(rt::NumScaleDown(INT64_MAX, 19), 1);  // 0.92 rounds to 1
  EXPECT_EQ(rt::NumScaleDown(INT64_MAX, 30), 0);
  Status st = rt::kStatusOk;
  EXPECT_EQ(rt::NumScaleUp(INT64_MIN, 1, &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);
  st = rt::kStatusOk;
  // 10^19 alone is already too large for int64_t, so even 1 overflows. Zero stays zero for a power
  // of 500, with no overflow.
  EXPECT_EQ(rt::NumScaleUp(1, 19, &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);
  EXPECT_EQ(rt::NumScaleUp(0, 500), 0);
}

TEST_F(NumberTest, ScalingFarUpIsAnOverflowWhateverTheValue) {
  // Between 10^19 and 10^38 the power itself is representable but the product is not.
  struct Case {
    int64_t n;
    int k;
  } const cases[] = {{INT64_MAX, 20}, {INT64_MIN, 25}, {2, 38}, {-3, 38}, {12, 30}};
  for (const auto& c : cases) {
    Status st = rt::kStatusOk;
    EXPECT_EQ(rt::NumScaleUp(c.n, c.k, &st), 0) << c.n << " k=" << c.k;
    EXPECT_EQ(st, rt::kStatusNumOverflow) << c.n << " k=" << c.k;
    st = rt::kStatusOk;
    EXPECT_EQ(rt::NumRound(c.n, 0, c.k, &st), 0) << c.n << " 0->" << c.k;
    EXPECT_EQ(st, rt::kStatusNumOverflow) << c.n << " 0->" << c.k;
  }
}

TEST_F(NumberTest, DivModTruncatesAndReportsTheOneQuotientThatDoesNotFit) {
  // The remainder is returned as an unsigned magnitude: -17 / 5 gives -3 and 2, not -2. Starting
  // from 99 shows that it is really written.
  uint64_t r = 99;
  EXPECT_EQ(rt::NumDivMod64(-17, 5, &r), -3);
  EXPECT_EQ(r, 2u);
  EXPECT_EQ(rt::NumDivMod64(INT64_MIN, 7, &r), -1317624576693539401);
  EXPECT_EQ(r, 1u);
  Status st = rt::kStatusOk;
  EXPECT_EQ(rt::NumDivMod64(INT64_MIN, -1, &r, &st), 0);  // would trap in 64 bits
  EXPECT_EQ(st, rt::kStatusNumOverflow);
  st = rt::kStatusOk;
  // Unlike NumDivRound, a zero divisor is reported here as an overflow.
  EXPECT_EQ(rt::NumDivMod64(5, 0, &r, &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);
}

TEST_F(NumberTest, CheckedArithmetic) {
  // '*' and '/' of two scaled numbers (S = 100): 1.5 × 2.25 = 3.38 (3.375 rounded), 1 / 3 = .33.
  EXPECT_EQ(rt::NumMulDiv(150, 225, 100), 338);
  EXPECT_EQ(rt::NumMulDiv(-150, 225, 100), -338);
  EXPECT_EQ(rt::NumMulDiv(100, 100, 300), 33);
  EXPECT_EQ(rt::NumMulDiv(100, 100, 0), 0);
  // The product itself is beyond 64 bits but the result is not.
  EXPECT_EQ(rt::NumMulDiv(INT64_MAX, 100, 100), INT64_MAX);
  Status st = rt::kStatusOk;
  EXPECT_EQ(rt::NumMulDiv(INT64_MAX, 200, 100, &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);
  st = rt::kStatusOk;
  EXPECT_EQ(rt::NumMulDiv(INT64_MIN, -1, 1, &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);
  // Halves round away from zero whatever the signs, and products at the edge of 64 bits and
  // past it give the same results.
  const struct {
    int64_t a, b, c, result;
  } quotients[] = {
      {3, 5, 2, 8},
      {-3, 5, 2, -8},
      {3, 5, -2, -8},
      {-3, -5, -2, -8},
      {-3, -5, 2, 8},
      {2, 1, 3, 1},
      {-1, 1, 3, 0},
      {INT64_MAX, 1, 1, INT64_MAX},
      {INT64_MIN, 1, 1, INT64_MIN},
      {INT64_MIN, 1, 2, INT64_MIN / 2},
      {INT64_MAX, 1, 2, INT64_MAX / 2 + 1},
      {INT64_MIN + 1, 1, 2, INT64_MIN / 2},
      {int64_t{1} << 62, 2, 4, int64_t{1} << 61},
      {-(int64_t{1} << 62), 2, 4, -(int64_t{1} << 61)},
      {int64_t{3} << 61, 3, 9, int64_t{1} << 61},
  };
  for (const auto& q : quotients) {
    st = rt::kStatusOk;
    EXPECT_EQ(rt::NumMulDiv(q.a, q.b, q.c, &st), q.result) << q.a << " * " << q.b << " / " << q.c;
    EXPECT_EQ(st, rt::kStatusOk) << q.a << " * " << q.b << " / " << q.c;
  }

  EXPECT_EQ(rt::NumAdd(INT64_MAX - 1, 1), INT64_MAX);
  st = rt::kStatusOk;
  EXPECT_EQ(rt::NumAdd(INT64_MAX, 1, &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);
  st = rt::kStatusOk;
  EXPECT_EQ(rt::NumSub(INT64_MIN, 1, &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);
  EXPECT_EQ(rt::NumSub(-5, -7), 2);
}

TEST_F(NumberTest, TwoRoundedDivisions) {
  // 1.3 × 1.15 / 100 / 100 (S = 100): 14950 / 100 = 149.5 gives 150, then 1.5 gives 2.
  EXPECT_EQ(rt::NumMulDivDiv(130, 115, 100, 100), 2);
  // The order of rounding shows in the result: a single division of 14950 by 10000 gives 1.495 and
  // would round to 1. The sign changes nothing in the magnitude.
  EXPECT_EQ(rt::NumMulDivDiv(-130, 115, 100, 100), -2);
  EXPECT_EQ(rt::NumMulDivDiv(130, -115, 100, 100), -2);
  // A zero in either divisor makes the result 0.
  EXPECT_EQ(rt::NumMulDivDiv(130, 115, 0, 100), 0);
  EXPECT_EQ(rt::NumMulDivDiv(130, 115, 100, 0), 0);
  // The product and the first quotient may pass 64 bits as long as the result does not.
  EXPECT_EQ(rt::NumMulDivDiv(INT64_MAX, 100, 100, 1), INT64_MAX);
  EXPECT_EQ(rt::NumMulDivDiv(INT64_MAX, 1000, 10, 100), INT64_MAX);
  Status st = rt::kStatusOk;
  // Dividing by 10 twice leaves ten times INT64_MAX, whereas 10 and then 100 in the line before
  // cancel the 1000 completely.
  EXPECT_EQ(rt::NumMulDivDiv(INT64_MAX, 1000, 10, 10, &st), 0);
  EXPECT_EQ(st, rt::kStatusNumOverflow);
}

}  // namespace
