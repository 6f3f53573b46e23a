// FN$TXTN: amounts in the application's Spanish words (a table from units to thousands of
// millions, decimals, zero, negative and the largest amounts), and line splitting with the
// position kept in _USER03.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "mgtest.h"
#include "programs/management/mgnatives.h"
#include "runtime/core/sysvar.h"

namespace mgtest {
namespace {

using MgWords = MgTest;

struct WordsCase {
  const char* amount;  // as written in the expression
  const char* words;
};

TEST_F(MgWords, AmountsInWords) {
  const WordsCase cases[] = {
      {"0", ""},
      // Units, teens and the one-word forms up to 29 (no accents).
      {"1", "uno"}, {"5", "cinco"}, {"9", "nueve"},
      {"10", "diez"}, {"11", "once"}, {"12", "doce"}, {"13", "trece"}, {"14", "catorce"},
      {"15", "quince"}, {"16", "dieciseis"}, {"17", "diecisiete"}, {"18", "dieciocho"},
      {"19", "diecinueve"}, {"20", "veinte"}, {"21", "veintiuno"}, {"22", "veintidos"},
      {"26", "veintiseis"}, {"29", "veintinueve"},
      // Tens with and without the conjunction.
      {"30", "treinta"}, {"35", "treinta y cinco"}, {"40", "cuarenta"}, {"41", "cuarenta y uno"},
      {"99", "noventa y nueve"},
      // Hundreds: cien alone, ciento before more, the own words for 5, 7, 9 and two words else.
      {"100", "cien"}, {"101", "ciento uno"}, {"110", "ciento diez"}, {"116", "ciento dieciseis"},
      {"200", "dos cientos"}, {"300", "tres cientos"}, {"500", "quinientos"},
      {"555", "quinientos cincuenta y cinco"}, {"700", "setecientos"}, {"900", "novecientos"},
      {"999", "novecientos noventa y nueve"},
      // Thousands.
      {"1000", "mil"}, {"1001", "mil uno"}, {"1500", "mil quinientos"}, {"2000", "dos mil"},
      {"12000", "doce mil"}, {"21000", "veintiuno mil"}, {"100000", "cien mil"},
      {"100100", "cien mil cien"}, {"999999", "novecientos noventa y nueve mil novecientos noventa y nueve"},
      // Millions and thousands of millions.
      {"1000000", "un mill\xF3n"}, {"1000001", "un mill\xF3n uno"},
      {"1500000", "un mill\xF3n quinientos mil"}, {"2000000", "dos millones"},
      {"1234567", "un mill\xF3n dos cientos treinta y cuatro mil quinientos sesenta y siete"},
      {"21000000", "veintiuno millones"}, {"1000000000", "mil millones"},
      {"2000500000", "dos mil millones quinientos mil"},
      {"999999999999",
       "novecientos noventa y nueve mil novecientos noventa y nueve millones novecientos noventa y "
       "nueve mil novecientos noventa y nueve"},
      // Decimals: with _DX 2 the cents are one two-digit number, after " con ".
      {"12.5", "doce con cincuenta"}, {"12.05", "doce con cinco"}, {"12.99", "doce con noventa y nueve"},
      {".5", "cincuenta"}, {".01", "uno"},
      // Negative amounts end in " negativas " with its blanks.
      {"-12.5", "doce con cincuenta negativas "}, {"-1", "uno negativas "},
  };
  for (const WordsCase& c : cases) {
    EXPECT_EQ(Str(std::string("FN$TXTN(") + c.amount + ")"), c.words) << c.amount;
  }
}

TEST_F(MgWords, DecimalsArePaddedOnlyToDx) {
  rt::VarSysSet(rt::kSysDX, 0);
  EXPECT_EQ(Str("FN$TXTN(12.5)"), "doce con cinco");
  EXPECT_EQ(Str("FN$TXTN(12.05)"), "doce con cinco");
  rt::VarSysSet(rt::kSysDX, 3);
  EXPECT_EQ(Str("FN$TXTN(12.5)"), "doce con quinientos");
}

TEST_F(MgWords, LargestAmountsHaveNoScaleWordsBeyondTwelveDigits) {
  // 92233720368547758.07: the first five digits are read without scale words.
  const std::string largest =
      "noventa y dos dos cientos treinta y tres setecientos veinte mil tres cientos sesenta y ocho "
      "millones quinientos cuarenta y siete mil setecientos cincuenta y ocho";
  uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  EXPECT_EQ(S(mg::TxtnAmount(std::numeric_limits<int64_t>::max())), largest + " con siete");
  EXPECT_EQ(S(mg::TxtnAmount(std::numeric_limits<int64_t>::min())), largest + " con ocho negativas ");
  rt::TmpMark(mark);
}

TEST_F(MgWords, LeadingZerosDoNotShiftTheGroups) {
  uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  EXPECT_EQ(S(mg::TxtnInteger(P("0001000"))), "mil");
  EXPECT_EQ(S(mg::TxtnInteger(P("05"))), "cinco");
  EXPECT_EQ(S(mg::TxtnInteger(P("000"))), "");
  EXPECT_EQ(S(mg::TxtnInteger(P("12a"))), "");
  rt::TmpMark(mark);
}

TEST_F(MgWords, AnAmountPutsTheLinePositionBack) {
  rt::VarSysSet(rt::kSysUser03, 7);
  EXPECT_EQ(Str("FN$TXTN(3)"), "tres");
  EXPECT_EQ(rt::VarSysGet(rt::kSysUser03), 0);
}

TEST_F(MgWords, LinesOfAWidth) {
  // The second word ends at the 8th character; the third is longer than the width.
  const std::string call = "FN$TXTN('abc defg ijklmnopqrs';9)";
  EXPECT_EQ(Str(call), "abc defg");
  EXPECT_EQ(rt::VarSysGet(rt::kSysUser03), 9);
  EXPECT_EQ(Str(call), "ijklmnopqrs");
  EXPECT_EQ(Str(call), "");
}

TEST_F(MgWords, ALineThatFillsTheWidthExactlyIsKept) {
  const std::string call = "FN$TXTN('abcd efgh ijk lm';9)";
  EXPECT_EQ(Str(call), "abcd efgh");
  EXPECT_EQ(Str(call), "ijk lm");
}

TEST_F(MgWords, WidthZeroOrNoneTakesTheRestAndResets) {
  rt::VarSysSet(rt::kSysUser03, 4);
  EXPECT_EQ(Str("FN$TXTN('abc defg hij';0)"), "defg hij");
  EXPECT_EQ(rt::VarSysGet(rt::kSysUser03), 0);
  rt::VarSysSet(rt::kSysUser03, 4);
  EXPECT_EQ(Str("FN$TXTN('abc defg hij')"), "defg hij");
  EXPECT_EQ(rt::VarSysGet(rt::kSysUser03), 0);
  // A position past the end gives the empty text.
  rt::VarSysSet(rt::kSysUser03, 40);
  EXPECT_EQ(Str("FN$TXTN('abc';5)"), "");
}

TEST_F(MgWords, WrongArgumentsAre147) {
  EXPECT_EQ(Fails("FN$TXTN(1;2;3)"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("FN$TXTN(12;9)"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("FN$TXTN('abc';'x')"), rt::kStatusSyntaxError);
  // The native still answers after failed calls.
  EXPECT_EQ(Str("FN$TXTN(2)"), "dos");
}

}  // namespace
}  // namespace mgtest
