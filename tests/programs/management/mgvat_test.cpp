// VAT$ and VATv: a list of {key, total} records made from a comma list of rates, amounts added
// by rate (exact scaled sums, new rates appended, 0 changing nothing), records read back, and
// malformed lists, wrong arguments and an overflowing total refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "mgtest.h"
#include "runtime/core/var.h"

namespace mgtest {
namespace {

using MgVat = MgTest;

// One record's bytes: key and total as little-endian 64-bit scaled numbers.
std::string Record(int64_t key, int64_t total) {
  std::string r(16, '\0');
  std::memcpy(r.data(), &key, 8);
  std::memcpy(r.data() + 8, &total, 8);
  return r;
}

TEST_F(MgVat, AListFromRatesThenAmountsByRate) {
  EXPECT_EQ(Str("L$=VAT$('';'21,10,4')"), Record(2100, 0) + Record(1000, 0) + Record(400, 0));
  EXPECT_EQ(Num("VATv(L$)"), "3");
  EXPECT_EQ(Num("VATv(L$;2)"), "10");
  Str("L$=VAT$(L$;21;100)");
  Str("L$=VAT$(L$;10;50.5)");
  Str("L$=VAT$(L$;21;-25.25)");
  Str("L$=VAT$(L$;7;3)");  // a new rate goes at the end
  EXPECT_EQ(Num("VATv(L$)"), "4");
  EXPECT_EQ(Num("VATv(L$;1;1)"), "74.75");
  EXPECT_EQ(Num("VATv(L$;2;1)"), "50.5");
  EXPECT_EQ(Num("VATv(L$;3;1)"), "0");
  EXPECT_EQ(Num("VATv(L$;4)"), "7");
  EXPECT_EQ(Num("VATv(L$;4;1)"), "3");
  // The keys hold NUL bytes: the whole list survives the variable.
  EXPECT_EQ(Str("L$"), Record(2100, 7475) + Record(1000, 5050) + Record(400, 0) + Record(700, 300));
}

TEST_F(MgVat, SumsAreExactScaledAdditions) {
  // Ten additions of 0.1 make exactly 1; an amount with more decimals than _PRECIS is rounded
  // half away from zero when it is read, before it is added.
  for (int i = 0; i < 10; ++i) Str("L$=VAT$(L$;21;.1)");
  EXPECT_EQ(Num("VATv(L$;1;1)"), "1");
  Str("L$=VAT$(L$;21;10.005)");
  EXPECT_EQ(Num("VATv(L$;1;1)"), "11.01");
  Str("L$=VAT$(L$;21;-.005)");
  EXPECT_EQ(Num("VATv(L$;1;1)"), "11");
  EXPECT_EQ(Num("VATv(L$)"), "1");
}

TEST_F(MgVat, AnAmountOfZeroChangesNothing) {
  Str("L$=VAT$('';'21')");
  EXPECT_EQ(Str("VAT$(L$;21;0)"), Record(2100, 0));
  EXPECT_EQ(Str("VAT$(L$;16;0)"), Record(2100, 0));
  EXPECT_EQ(Str("VAT$('';16;0)"), "");
}

TEST_F(MgVat, RecordsPastTheLastReadZero) {
  Str("L$=VAT$('';'21,10')");
  EXPECT_EQ(Num("VATv(L$;3)"), "0");
  EXPECT_EQ(Num("VATv(L$;3;1)"), "0");
  EXPECT_EQ(Num("VATv(L$;-1)"), "0");
  EXPECT_EQ(Num("VATv('')"), "0");
}

TEST_F(MgVat, ATrailingFragmentIsNoRecord) {
  // 24 bytes: one whole record; reading record 2 would run past the text.
  std::string odd = Record(2100, 500) + std::string(8, '\x7F');
  ASSERT_EQ(rt::VarAssign(P("L$"), P(odd)), rt::kStatusOk);
  EXPECT_EQ(Num("VATv(L$)"), "1");
  EXPECT_EQ(Num("VATv(L$;2;1)"), "0");
  EXPECT_EQ(Fails("VAT$(L$;21;1)"), rt::kStatusSyntaxError);
}

TEST_F(MgVat, ATextKeyAgainstAListIsReadAsANumber) {
  Str("L$=VAT$('';'21,10')");
  EXPECT_EQ(Str("VAT$(L$;'10';5)"), Record(2100, 0) + Record(1000, 500));
  EXPECT_EQ(Fails("VAT$(L$;'10,21';5)"), rt::kStatusSyntaxError);
}

TEST_F(MgVat, AnOverflowingTotalIsRefused) {
  std::string full = Record(100, std::numeric_limits<int64_t>::max() - 50);
  ASSERT_EQ(rt::VarAssign(P("L$"), P(full)), rt::kStatusOk);
  EXPECT_EQ(Fails("L$=VAT$(L$;1;1)"), rt::kStatusExpCalcError);
  EXPECT_EQ(Str("L$"), full);
}

TEST_F(MgVat, WrongArguments) {
  EXPECT_EQ(Fails("VAT$(L$;21;'x')"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("VAT$(5;21;1)"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("VAT$(L$;21;1;2)"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("VATv(L$;1;2)"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("VATv(L$;'1')"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("VATv(L$;1;1;1)"), rt::kStatusSyntaxError);
  EXPECT_EQ(Num("VATv(L$)"), "0");
}

}  // namespace
}  // namespace mgtest
