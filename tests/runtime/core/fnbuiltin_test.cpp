// Built-in functions, called the way procedures call them: expression texts evaluated through
// the expression engine. A table of the pure functions; lazy choices; the argument stack after
// surplus, nested and failing arguments; the accumulator and FN#ACUM; SORT$ lists and their
// handles; READ$, WRITE and FILESEL on files of a temporary folder; the record doors.
#include "runtime/core/fnbuiltin.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/core/cmdline.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace rt {
namespace {

StrPair P(const std::string& text) { return StrPair{text.data(), static_cast<uint16_t>(text.size())}; }

// The answer of ExpEvaluate and the value as text: a number with _PRECIS decimals ("0" for
// zero), a string as it is.
struct Result {
  Status st;
  std::string value;
};

Result Eval(const std::string& expr) {
  uint16_t mark = TmpMark(kTmpCurrent);
  Status st = ExpEvaluate(P(expr));
  Result r{st, ""};
  if (st == kExpNumber) {
    int64_t n = NumOfBin(TmpTop());
    r.value = n == 0 ? "0" : std::string(StrView(NumToText(n)));
  } else if (st == kExpString) {
    r.value = std::string(StrView(TmpTop()));
  }
  TmpMark(mark);
  return r;
}

std::string Str(const std::string& expr) {
  Result r = Eval(expr);
  EXPECT_EQ(r.st, kExpString) << expr;
  return r.value;
}

std::string Num(const std::string& expr) {
  Result r = Eval(expr);
  EXPECT_EQ(r.st, kExpNumber) << expr;
  return r.value;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FnBuiltinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VarStoreInit(), kStatusOk);
    ExpInit();
    FnBuiltinsInstall();
    HookReset();
    gCoreDoors.fnRecord = FnRecordDoors{};
    char tmpl[] = "/tmp/fnbuiltinXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    FnSortFreeAll();
    // What a test installed goes, and the next test makes the store anew, so that one run of the
    // whole suite, in any order, works as each test alone.
    VarStoreFree();
    HookReset();
    gCoreDoors.fnRecord = FnRecordDoors{};
    std::filesystem::remove_all(dir_);
  }
  // A file of the temporary folder, as a 4GL literal and as a path.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Lit(const std::string& name) const { return "'" + Path(name) + "'"; }

  std::string dir_;
};

// The pure functions -------------------------------------------------------------------------

struct Case {
  const char* expr;
  Status st;  // kExpNumber, kExpString or the error
  const char* value;
};

// The case's answer, and its value when it has one.
void ExpectCase(const Case& c) {
  Result r = Eval(c.expr);
  EXPECT_EQ(r.st, c.st) << c.expr;
  if (c.st == kExpNumber || c.st == kExpString) {
    EXPECT_EQ(r.value, c.value) << c.expr;
  }
}

TEST_F(FnBuiltinTest, PureFunctionsGiveTheirValues) {
  // The language code is empty here, so dates are written month-day-year.
  const Case cases[] = {
      // Lengths and lists.
      {"FN#SLEN('abc')", kExpNumber, "3"},
      {"FN#SLEN('')", kExpNumber, "0"},
      {"FN#SLEN(5)", kStatusIncompatibleTypes, ""},
      {"FN#PARM('A,B,C')", kExpNumber, "3"},
      {"FN#PARM('')", kExpNumber, "0"},
      {"FN#PARM('A,B,C';'B')", kExpNumber, "2"},
      {"FN#PARM('A,B,C';'D')", kExpNumber, "0"},
      {"FN#PARM('10,20.5,30';20.5)", kExpNumber, "2"},
      {"FN#PARM('0,1';0)", kExpNumber, "1"},
      {"FN#PARM('A,B,C';'B';'10,20.5,30')", kExpNumber, "20.5"},
      {"FN#PARM('x,07.50,9';7.5;1)", kExpNumber, "2"},
      {"FN#PARM('x,,0';0;1)", kExpNumber, "3"},
      {"FN#PARM('1,2';3;1)", kExpNumber, "0"},
      {"FN$PARM('a,b,c';2)", kExpString, "b"},
      {"FN$PARM('a,b,c';4)", kExpString, ""},
      {"FN$PARM('a,b,c')", kExpString, ""},
      {"FN$PARM('a;b;c';3;59)", kExpString, "c"},
      {"FN$PARM('a,b';1;44;'surplus';9)", kExpString, "a"},
      {"FN$PARM('a,b';1;300)", kStatusDataOutBound, ""},
      // Numbers and dates read from texts.
      {"FN#VALN('1234.5')", kExpNumber, "1234.5"},
      {"FN#VALN('-12')", kExpNumber, "-12"},
      {"FN#VALN(7.25)", kExpNumber, "7.25"},
      {"FN#VALN('20240315';'D')", kExpNumber, "15"},
      {"FN#VALN('20240315';'M')", kExpNumber, "3"},
      {"FN#VALN('20240315';'Y')", kExpNumber, "2024"},
      {"FN#VALN('20240315';'V')", kExpNumber, "20240315"},
      {"FN#VALN(20240315;'D')", kExpNumber, "15"},
      {"FN#VALN('20240131';'D';1)", kExpNumber, "20240201"},
      {"FN#VALN('20240101';'D';-1)", kExpNumber, "20231231"},
      {"FN#VALN('20240131';'M';1)", kExpNumber, "20240229"},
      {"FN#VALN('20230131';'M';1)", kExpNumber, "20230228"},
      {"FN#VALN('20221231';'M';2)", kExpNumber, "20230228"},  // the month settles first, then the day
      {"FN#VALN('20240229';'Y';1)", kExpNumber, "20250301"},
      {"FN#VALN('20240301';'D';'20240201')", kExpNumber, "29"},
      {"FN#VALN('20230301';'D';'20230201')", kExpNumber, "28"},
      {"FN#VALN('20250101';'D';'20240101')", kExpNumber, "365"},
      {"FN#VALN('20240131';'M';'20231130')", kExpNumber, "2"},
      {"FN#VALN('20240315';'Y';'20200101')", kExpNumber, "4"},
      {"FN#VALN('20240315';'Q')", kStatusSyntaxError, ""},
      // Lazy choices.
      {"CHK#(1;10;20)", kExpNumber, "10"},
      {"CHK#(0;10;20)", kExpNumber, "20"},
      {"CHK#(0;10;20;30)", kExpNumber, "30"},
      {"CHK#(0;10)", kExpNumber, "0"},
      {"CHK#(1;'x';2)", kStatusAtypicalType, ""},
      {"CHK#('a';1;2)", kStatusIncompatibleTypes, ""},
      {"CHK$(1;'a';'b')", kExpString, "a"},
      {"CHK$(0;'a';'b')", kExpString, "b"},
      {"CHK$(0;'a')", kExpString, ""},
      {"CHK$(1;5;'x')", kExpString, ""},  // 125 in a string expression gives the empty string
      // A value of the wrong kind counts as the empty value when an operator follows, never as
      // the selector.
      {"CHK$(1;5)+'x'", kExpString, "x"},
      {"CHK#(2;'a')+5", kExpNumber, "5"},
      // Replacing and filtering.
      {"FN$CHNG('Hello World';'o';'0')", kExpString, "Hell0 W0rld"},
      {"FN$CHNG('aXbXc';'X')", kExpString, "abc"},
      {"FN$CHNG(\"x'x'x\";'x';'y')", kExpString, "y'x'y"},
      {"FN$CHNG(\"x'x'x\";'x';'y';1)", kExpString, "y'y'y"},
      {"FN$CHNG('abc';'UCASE')", kExpString, "ABC"},
      {"FN$CHNG('ABC';'LCASE')", kExpString, "abc"},
      {"FN$CHNG('a   b  c';'CLEAN')", kExpString, "a b c"},
      {"FN$CHNG('a1b2c3';'FILTER';'123')", kExpString, "123"},
      {"FN$CHNG('xAAyBB';'FILTER';'AABB';'12')", kExpString, "x1y2"},
      {"FN$CHNG('abc';'FILTER';'AABB';3)", kStatusIncompatibleTypes, ""},
      {"FN$CHNG(5;'a';'b')", kStatusIncompatibleTypes, ""},
      {"FN$CHNG('abc')", kStatusSyntaxError, ""},
      // Repeating.
      {"FN$CHRS(65;3)", kExpString, "AAA"},
      {"FN$CHRS('ab';2)", kExpString, "abab"},
      {"FN$CHRS(65)", kExpString, "A"},
      {"FN$CHRS('x';0)", kExpString, ""},
      {"FN$CHRS(300)", kStatusDataOutBound, ""},
      {"FN$CHRS('ab';40000)", kStatusStringTooLong, ""},
      // Parts of texts.
      {"FN$MIDS('ABCDEF';-2)", kExpString, "EF"},
      {"FN$MIDS('ABCDEF';2;3)", kExpString, "BCD"},
      {"FN$MIDS('ABCDEF';3)", kExpString, "CDEF"},
      {"FN$MIDS('ABCDEF';0;2)", kExpString, "AB"},
      {"FN$MIDS('ABCDEF';-3;2)", kExpString, "DE"},
      {"FN$MIDS('ABCDEF';-9)", kExpString, "ABCDEF"},
      {"FN$MIDS('ABCDEF';7)", kExpString, ""},
      {"FN$MIDS('ABCDEF';2;0)", kExpString, ""},
      {"FN$MIDS('ABCDEF')", kStatusSyntaxError, ""},
      // Trimming and enclosing.
      {"FN$TRIM(' a ')", kExpString, "a"},
      {"FN$TRIM(' a ';'LEFTTRIM')", kExpString, "a "},
      {"FN$TRIM(' a ';'RIGHTRIM')", kExpString, " a"},
      {"FN$TRIM('abc';'FIT')", kExpString, "ABC"},
      {"FN$TRIM(\" 'x y' \";'FIT')", kExpString, "x y"},
      {"FN$TRIM(1.5)", kExpString, "1.5"},
      {"FN$TRIM('a';'MIDTRIM')", kStatusSyntaxError, ""},
      {"ENVELOP$('abc')", kExpString, "'abc'"},
      {"ENVELOP$('abc';34)", kExpString, "\"abc\""},
      {"ENVELOP$('abc';40)", kExpString, "(abc)"},
      {"ENVELOP$('abc';91)", kExpString, "[abc]"},
      {"ENVELOP$('abc';123)", kExpString, "{abc}"},
      {"ENVELOP$('abc';60)", kExpString, "<abc>"},
      {"ENVELOP$('abc';35)", kExpString, "#abc#"},
      {"ENVELOP$('abc';'(')", kStatusIncompatibleTypes, ""},
      // Templates: the names are taken as written, never evaluated.
      {"EXP$('$1_+$2_';A;'x')", kExpString, "A+'x'"},
      {"EXP$('$2_$1_$3_';X;Y)", kExpString, "YX$3_"},
      {"EXP$('$1_';FN$TRIM(a))", kExpString, "FN$TRIM(a)"},
      {"EXP$('$1_$1_';$2_;Z)", kExpString, "$2_$2_"},
      {"EXP$('a'+'$1_';B)", kExpString, "aB"},
      {"EXP$('$0_$4_';A)", kExpString, "$0_$4_"},
      // Masks.
      {"FN$MASK('###.##';12.5)", kExpString, " 12.50"},
      {"FN$MASK('#,###.##';1234.5)", kExpString, "1,234.50"},
      {"FN$MASK('\\-\\';'ab')", kExpString, "a-b"},
      // Dates and times.
      {"FN$DATE('20240315')", kExpString, "20240315"},
      {"FN$DATE('20240315';1)", kExpString, "03-15-24"},
      {"FN$DATE('20240315';2)", kExpString, "03-15-2024"},
      {"FN$DATE(20240315;2)", kExpString, "03-15-2024"},
      {"FN$DATE('3/15/2024';2)", kExpString, "03-15-2024"},
      {"FN$DATE('15/15/2024';2)", kExpString, "          "},
      {"FN$DATE('20230229';1)", kExpString, "        "},
      {"FN$DATE('20240315';9)", kStatusSyntaxError, ""},
      {"TIME$('12:34:56';3)", kExpString, "12:34:56"},
      {"TIME$('12:34:56';1)", kExpString, "12:34"},
      {"TIME$('12:34:56')", kExpString, "1234"},
      {"TIME$('1:2:3.5';7)", kExpString, "01:02:03.500"},
      {"TIME$('12:34:56';6)", kExpString, "123456.000"},
      {"TIME$(5)", kStatusIncompatibleTypes, ""},
      // Expansion.
      {"MACRO$('a[1+2]b')", kExpString, "a3b"},
      {"MACRO$('[1+1]+1';8)", kExpString, "3"},
      {"MACRO$('[NAME]-x';4;'NAME=ana')", kExpString, "ANA-x"},
      // Flag 128 expands what a group inserted again; without it the value stays as it is.
      {"M1$='[1+2]';MACRO$('<[M1$]>')", kExpString, "<[1+2]>"},
      {"M1$='[1+2]';MACRO$('<[M1$]>';128)", kExpString, "<3>"},
      {"M1$='[M2$]';M2$='[M3$]';M3$='fin';MACRO$('[M1$]';128)", kExpString, "fin"},
      // A value that holds itself cannot loop: the passes are bounded.
      {"M1$='[M1$]';MACRO$('[M1$]';128)", kStatusStringTooLong, ""},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST_F(FnBuiltinTest, DatesFollowTheLanguageOrder) {
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentLanguage, P("ES")), kStatusOk);
  EXPECT_EQ(Str("FN$DATE('20240315';1)"), "15-03-24");
  EXPECT_EQ(Str("FN$DATE('15.03.2024';2)"), "15-03-2024");
}

TEST_F(FnBuiltinTest, DateAndTimeOfAFileAndTheWordForms) {
  {
    std::ofstream out(Path("dated.txt"));
    out << "x";
  }
  std::tm local{};
  local.tm_year = 2023 - 1900;
  local.tm_mon = 4;
  local.tm_mday = 6;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  struct utimbuf times{when, when};
  ASSERT_EQ(utime(Path("dated.txt").c_str(), &times), 0);
  const std::string f = Lit("dated.txt");
  EXPECT_EQ(Str("FN$DATE(" + f + ";128)"), "20230506");
  EXPECT_EQ(Str("FN$DATE(" + f + ";130)"), "05-06-2023");
  EXPECT_EQ(Str("TIME$(" + f + ";131)"), "07:08:09");
  // A file that is not there has no date (blanks, not today) and no time.
  EXPECT_EQ(Str("FN$DATE(" + Lit("none") + ";129)"), "        ");
  EXPECT_EQ(Str("TIME$(" + Lit("none") + ";131)"), "");
  EXPECT_EQ(Eval("FN$DATE(20230506;128)").st, kStatusIncompatibleTypes);
  // The month-name forms, with the built-in month names.
  EXPECT_EQ(Str("FN$DATE('20240315';3)"), "Mar 2024");
  EXPECT_EQ(Str("FN$DATE('20240315';4)"), "15 de Marzo de 2024");
}

TEST_F(FnBuiltinTest, OptionsIdentityAndSlots) {
  ASSERT_EQ(CmdLineStore(P("prog /APNAME=Foo /MODE='Mixed'")), kStatusOk);
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentLanguage, P("ES")), kStatusOk);
  EXPECT_EQ(Str("ENVRON$('APNAME')"), "FOO");
  EXPECT_EQ(Str("ENVRON$('MODE')"), "Mixed");
  EXPECT_EQ(Str("ENVRON$('NOSUCH')"), "");
  EXPECT_EQ(Str("ENVRON$('';4)"), "ES");
  EXPECT_EQ(Str("ENVRON$('';0)"), "");

  const uint16_t before = DynStrCount(kSlotSaved);
  EXPECT_EQ(Str("_$(30;0;'hello')"), "hello");
  EXPECT_EQ(DynStrCount(kSlotSaved), before + 1);
  EXPECT_EQ(Str("_$()"), "hello");
  EXPECT_EQ(Str("_$(30;0;12.5)"), "12.5");
  EXPECT_EQ(Str("_$(30;-5)"), "");  // pops what there is, quietly
  EXPECT_EQ(DynStrCount(kSlotSaved), 0);
  // The most negative count there is pops everything too.
  ASSERT_EQ(DynStrPush(kSlotSaved, P("a")), kStatusOk);
  EXPECT_EQ(Str("_PRECIS=0;_$(30;0-9223372036854775807-1)"), "");
  EXPECT_EQ(DynStrCount(kSlotSaved), 0);
  EXPECT_EQ(ExpExecStmt(P("_PRECIS=2")), kStatusOk);
  EXPECT_EQ(Str("_$(9;5;'xyz')"), "xyz");
  EXPECT_EQ(Str("_$(9;5)"), "xyz");
  EXPECT_EQ(Eval("_$(9;-1)").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("_$(40)").st, kStatusStrOutBound);
  // The argument stack can be read but not changed from a procedure.
  EXPECT_EQ(Eval("_$(35;0;'x')").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("_$(35;-1)").st, kStatusSyntaxError);
}

// Laziness and the argument stack ----------------------------------------------------------------

TEST_F(FnBuiltinTest, ChoicesEvaluateOnlyTheChosenArgument) {
  EXPECT_EQ(Num("CHK#(1;10;WRITE(" + Lit("a.txt") + ";0;'x'))"), "10");
  EXPECT_EQ(Num("CHK#(0;WRITE(" + Lit("b.txt") + ";0;'x');20)"), "20");
  EXPECT_EQ(Str("CHK$(1;'yes';FN$TRIM(WRITE(" + Lit("c.txt") + ";0;'x')))"), "yes");
  EXPECT_FALSE(std::filesystem::exists(Path("a.txt")));
  EXPECT_FALSE(std::filesystem::exists(Path("b.txt")));
  EXPECT_FALSE(std::filesystem::exists(Path("c.txt")));
  // The chosen one does run.
  EXPECT_EQ(Num("CHK#(0;1;WRITE(" + Lit("d.txt") + ";0;'x'))"), "0");
  EXPECT_EQ(ReadFile(Path("d.txt")), "x");
}

TEST_F(FnBuiltinTest, ArgumentStackDepthIsKept) {
  ASSERT_EQ(DynStrPush(kSlotArgs, P("outer")), kStatusOk);  // a caller's argument below
  const uint16_t depth = DynStrCount(kSlotArgs);
  const Case cases[] = {
      {"FN$PARM('a,b';1;44;'x';'y';'z')", kExpString, "a"},
      {"FN#SLEN('ab';'cd')", kStatusSyntaxError, ""},
      {"FN$TRIM(FN$MIDS(FN$CHNG(' abc ';'b';'x');2);FN$PARM('LEFTTRIM,X';1))", kExpString, "axc "},
      {"FN#SLEN(FN$TRIM(5;'BAD'))", kStatusSyntaxError, ""},
      {"FN$MIDS('abc';FN#SLEN(1);FN#SLEN('x'))", kStatusIncompatibleTypes, ""},
      {"FN$MIDS(1;2)", kStatusIncompatibleTypes, ""},
      {"ENVELOP$(FN$CHRS(65;2);FN#PARM('a,b,c'))", kExpString, "\3AA\3"},
      {"CHK#(1;FN#SLEN('abc');FN#SLEN(1))", kExpNumber, "3"},
      {"CHK#(FN#SLEN(1);2;3)", kStatusIncompatibleTypes, ""},
  };
  for (const Case& c : cases) {
    ExpectCase(c);
    EXPECT_EQ(DynStrCount(kSlotArgs), depth) << c.expr;
  }
  EXPECT_EQ(StrView(DynStrTop(kSlotArgs)), "outer");
}

// The accumulator and FN#ACUM -------------------------------------------------------------------

TEST_F(FnBuiltinTest, ClearingAnAccumulatorThatDoesNotExistGivesZero) {
  EXPECT_EQ(Num("_#('CLS')"), "0");
  EXPECT_EQ(VarFind(P("_#(")).index, kVarNoIndex);  // nothing was made by clearing
  // Read in a sum, the value of the call is there: the stack stays balanced.
  EXPECT_EQ(Num("1+_#('CLS')+2"), "3");
}

TEST_F(FnBuiltinTest, AccumulatorElementsByNumberNameAndOffset) {
  EXPECT_EQ(Num("_#(3)"), "0");
  EXPECT_EQ(Num("_#(3)=5"), "5");
  EXPECT_EQ(Num("_#(4)=7.5"), "7.5");
  EXPECT_EQ(Num("_#(3)"), "5");
  EXPECT_EQ(Num("_#(1;2)"), "5");
  EXPECT_EQ(Num("_#('DIM';4)"), "7.5");
  EXPECT_EQ(Str("_ACUMX$='A,B,C,D'"), "A,B,C,D");
  EXPECT_EQ(Num("_#('D')"), "5");
  EXPECT_EQ(Num("_#('C';2)"), "7.5");
  EXPECT_EQ(Num("_#(0)=1"), "1");
  EXPECT_EQ(Num("_#('ZZ')"), "1");  // an unknown name reads element 0
  EXPECT_EQ(Eval("_#(257)").st, kStatusDataOutBound);
  EXPECT_EQ(Eval("_#(-1)").st, kStatusDataOutBound);
  // An element and an offset whose sum does not fit in 64 bits are out of range too.
  EXPECT_EQ(Eval("_PRECIS=0;_#(9000000000000000000;9000000000000000000)").st, kStatusDataOutBound);
  EXPECT_EQ(Eval("_PRECIS=0;_#('B';9223372036854775807)").st, kStatusDataOutBound);
  EXPECT_EQ(ExpExecStmt(P("_PRECIS=2")), kStatusOk);
  // Clearing a range, ends included; then everything.
  EXPECT_EQ(Num("_#('CLS';3;3)"), "0");
  EXPECT_EQ(Num("_#(3)"), "0");
  EXPECT_EQ(Num("_#(4)"), "7.5");
  EXPECT_EQ(Num("_#('CLS')+_#(4)+_#(0)"), "0");
}

TEST_F(FnBuiltinTest, AcumLoopsOverAVariableOrAsLongAsAConditionHolds) {
  EXPECT_EQ(Num("FN#ACUM(I;I;1;4)"), "10");
  EXPECT_EQ(Num("I"), "5");
  EXPECT_EQ(Num("FN#ACUM(2;I;1;3)"), "6");
  EXPECT_EQ(Num("FN#ACUM('2.5';I;1;2)"), "5");
  EXPECT_EQ(Num("FN#ACUM((I*2);(I);(1);(3))"), "12");
  EXPECT_EQ(Num("E=2;FN#ACUM(1;I;1;E)"), "2");
  EXPECT_EQ(Num("FN#ACUM(1;I;5;4)"), "0");
  EXPECT_EQ(Eval("FN#ACUM(1;A$;1;2)").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("FN#ACUM(1;N#;1;2)").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("FN#ACUM(1)").st, kStatusSyntaxError);
  // While a condition holds (the expression moves it on).
  EXPECT_EQ(Num("N=0;FN#ACUM((N=N+1);N<5)"), "15");
  EXPECT_EQ(Num("N=0;FN#ACUM((N=N+1);N<1;N<3)"), "6");
  EXPECT_EQ(Num("N=9;FN#ACUM((N=N+1);N<5)"), "0");
  EXPECT_EQ(Num("N"), "9");
  // An error inside stops the loop and is the answer.
  EXPECT_EQ(Eval("FN#ACUM(FN#SLEN(1);I;1;3)").st, kStatusIncompatibleTypes);
}

TEST_F(FnBuiltinTest, AcumRangeBeyondTheLargestIntegerIsRefusedNotCutShort) {
  EXPECT_EQ(Eval("FN#ACUM(1;I;32765;40000)").st, kStatusDataOutBound);
  EXPECT_EQ(Eval("FN#ACUM(1;I;32767;32768)").st, kStatusDataOutBound);
  // Up to the largest integer the whole range is summed.
  EXPECT_EQ(Num("FN#ACUM(1;I;32760;32767)"), "8");
  EXPECT_EQ(Num("I"), "32767");
  EXPECT_EQ(Num("FN#ACUM(1;I;32767;32767)"), "1");
  EXPECT_EQ(Num("FN#ACUM(I;I;-32768;-32767)"), "-65535");
}

// Each of these would run for ever: the loop gives 129 instead of never returning.
TEST_F(FnBuiltinTest, AcumLoopThatCannotEndGivesALoopFailure) {
  const char* const loops[] = {
      "X#=FN#ACUM(0;1)",                // nothing can ever make the condition false
      "FN#ACUM(1;1;2)",                 // nor the while-condition
      "N=0;FN#ACUM(N;N<5)",             // the condition's variable never moves
      "N=0;FN#ACUM(N+1;N>=0;N<>5)",
      "FN#ACUM(1;FN#SLEN('a'))",        // a call that gives the same every time
      "FN#ACUM((I=1);I;1;3)",           // the expression keeps setting the variable back
  };
  for (const char* loop : loops) {
    EXPECT_EQ(Eval(loop).st, kStatusLoopFailure) << loop;
    EXPECT_EQ(DynStrCount(kSlotArgs), 0) << loop;
  }
  // Loops whose expression moves them on still end by themselves.
  EXPECT_EQ(Num("N=0;FN#ACUM((N=N+1);N<5)"), "15");
  EXPECT_EQ(Num("N=0;FN#ACUM(N;(N=N+1)<4)"), "6");
}

// A loop inside a loop shares the outer one's rounds: each of these would otherwise take the
// product of their limits (a million outer rounds of thousands of inner ones) and never return.
// The last is the shortest form the expression harness found.
TEST_F(FnBuiltinTest, NestedAcumLoopsShareOneLimitOfRounds) {
  FnAcumLimitSet(2000);
  const char* const nests[] = {
      "FN#ACUM(FN#ACUM(1;I;1;1000);1)",
      "FN#ACUM(FN#ACUM(1;J;1;1500);K;1;30000)",
      "N=0;FN#ACUM(FN#ACUM((N=N+1);N<N+1);1)",
      "FN#ACUM(2FN#ACUM(2;4);4)",
  };
  for (const char* nest : nests) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Eval(nest).st, kStatusLoopFailure) << nest;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << nest;
    EXPECT_EQ(DynStrCount(kSlotArgs), 0) << nest;
  }
  // Loops that fit in the limit together still give their sums, the inner one's rounds counted
  // in the outer one's, and every evaluation starts with the whole limit again.
  EXPECT_EQ(Num("FN#ACUM(FN#ACUM(1;I;1;10);J;1;100)"), "1000");
  EXPECT_EQ(Num("FN#ACUM(FN#ACUM(1;I;1;10);J;1;100)"), "1000");
  EXPECT_EQ(Eval("FN#ACUM(FN#ACUM(1;I;1;10);J;1;200)").st, kStatusLoopFailure);
  // The limit goes back to its default, under which the same nest fits.
  FnAcumLimitSet(0);
  EXPECT_EQ(Num("FN#ACUM(FN#ACUM(1;I;1;10);J;1;200)"), "2000");
}

// SORT$ -------------------------------------------------------------------------------------------

TEST_F(FnBuiltinTest, SortOfAListInOneCall) {
  EXPECT_EQ(Str("SORT$('pera,higo,uva')"), "higo,pera,uva ");
  EXPECT_EQ(Str("SORT$('pera,higo,uva';128)"), "higo,pera,uva");
  EXPECT_EQ(Str("SORT$('pera,higo,uva';130)"), "uva,pera,higo");
  EXPECT_EQ(Str("SORT$('b,a,b';129)"), "a,b");
  EXPECT_EQ(Eval("SORT$(5)").st, kStatusIncompatibleTypes);
}

TEST_F(FnBuiltinTest, SortListLifeCyclePastItsFirstBuffer) {
  ASSERT_EQ(Eval("H$=SORT$('NEW';3)").st, kExpString);
  EXPECT_EQ(Str("H$").size(), kFnSortHandleLen);
  ASSERT_EQ(Eval("H0$=H$").st, kExpString);  // a copy taken before the list grows
  // 300 items (more than the 256 of the first buffer), added out of order.
  for (int i = 0; i < 300; ++i) {
    int v = (i * 7) % 300;
    char item[4];
    std::snprintf(item, sizeof item, "%03d", v);
    ASSERT_EQ(Eval(std::string("H$=SORT$('ADD';H$;'") + item + "')").st, kExpString) << item;
  }
  EXPECT_EQ(FnSortLiveCount(), 1);
  EXPECT_EQ(Str("SORT$('MOVE';H0$;'TOP')"), Str("H$"));
  EXPECT_EQ(Num("_IER"), "0");
  EXPECT_EQ(Str("SORT$('GET';H0$)"), "000");
  // Walk the whole list through the old copy of the handle.
  std::vector<std::string> walked;
  for (int i = 0; i < 400; ++i) {
    walked.push_back(Str("SORT$('GET';H0$)"));
    Eval("SORT$('MOVE';H0$;'NEXT')");
    if (Num("_IER") == "2") break;
  }
  ASSERT_EQ(walked.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    char item[4];
    std::snprintf(item, sizeof item, "%03d", i);
    EXPECT_EQ(walked[i], item);
  }
  Eval("SORT$('MOVE';H$;'BOT')");
  EXPECT_EQ(Str("SORT$('GET';H$)"), "299");
  Eval("SORT$('MOVE';H$;'PRV')");
  EXPECT_EQ(Str("SORT$('GET';H$)"), "298");
  Eval("SORT$('MOVE';H$;36)");  // a move code given as a number: first
  EXPECT_EQ(Str("SORT$('GET';H$)"), "000");
  EXPECT_EQ(Eval("SORT$('MOVE';H$;'SIDEWAYS')").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("SORT$('ADD';H$;'toolong')").st, kStatusDataError);

  // Killed: every copy of the handle is refused from now on, also once the slot is reused.
  EXPECT_EQ(Str("SORT$('KILL';H$)"), "");
  EXPECT_EQ(FnSortLiveCount(), 0);
  EXPECT_EQ(Eval("SORT$('GET';H0$)").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("SORT$('ADD';H$;'x')").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("SORT$('KILL';H$)").st, kStatusSyntaxError);
  ASSERT_EQ(Eval("G$=SORT$('NEW';1)").st, kExpString);
  EXPECT_EQ(Str("G$").substr(0, 6), Str("H$").substr(0, 6));  // the same slot
  EXPECT_EQ(Eval("SORT$('GET';H$)").st, kStatusSyntaxError);
  EXPECT_EQ(Str("SORT$('GET';G$)"), "");  // an empty list has no item
}

TEST_F(FnBuiltinTest, SortHandlesThatAreNoHandlesAreRefused) {
  ASSERT_EQ(Eval("H$=SORT$('NEW';2;1;1)").st, kExpString);
  const std::string h = Str("H$");
  EXPECT_EQ(Eval("SORT$('GET';'x')").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("SORT$('GET';H$+' ')").st, kStatusSyntaxError);
  // The same text with another generation or slot, as a forger would write it.
  std::string other = h;
  other[13] = other[13] == 'F' ? 'E' : 'F';
  EXPECT_EQ(Eval("SORT$('GET';'" + other + "')").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("SORT$('GET';'SL0031" + h.substr(6) + "')").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("SORT$('GET';'SLZZZZ" + h.substr(6) + "')").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("SORT$('GET';5)").st, kStatusIncompatibleTypes);
  // Argument counts and widths.
  EXPECT_EQ(Eval("SORT$('NEW')").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("SORT$('NEW';0)").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("SORT$('ADD';H$)").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("SORT$('GET';H$;1)").st, kStatusSyntaxError);
  // Flag 1: a second item with the same key is refused, and _IER says so.
  Eval("SORT$('ADD';H$;'ab')");
  EXPECT_EQ(Num("_IER"), "0");
  Eval("SORT$('ADD';H$;'ac')");
  EXPECT_EQ(Num("_IER"), "5");
  EXPECT_EQ(Str("SORT$('GET';H$)"), "ab");
}

TEST_F(FnBuiltinTest, SortTableIsBounded) {
  for (uint16_t i = 0; i < kFnSortLists; ++i) ASSERT_EQ(Eval("SORT$('NEW';4)").st, kExpString);
  EXPECT_EQ(Eval("SORT$('NEW';4)").st, kStatusDataOutBound);
  EXPECT_EQ(FnSortLiveCount(), kFnSortLists);
}

// Files and streams ---------------------------------------------------------------------------------

TEST_F(FnBuiltinTest, WriteAndReadNamedFiles) {
  const std::string f = Lit("w.txt");
  EXPECT_EQ(Num("WRITE(" + f + ";0;'hello')"), "0");
  EXPECT_EQ(Str("READ$(" + f + ")"), "hello");
  EXPECT_EQ(Num("WRITE(" + f + ";-1;' world')"), "0");
  EXPECT_EQ(Str("READ$(" + f + ")"), "hello world");
  EXPECT_EQ(Num("WRITE(" + f + ";1;'EY')"), "0");
  EXPECT_EQ(ReadFile(Path("w.txt")), "hEYlo world");
  EXPECT_EQ(Str("READ$(" + f + ";6)"), "world");
  EXPECT_EQ(Str("READ$(" + f + ";1;3)"), "EYl");
  EXPECT_EQ(Str("READ$(" + f + ";50)"), "");
  EXPECT_EQ(Num("FN#FLEN(" + f + ")"), "11");
  EXPECT_EQ(Num("WRITE(" + f + ";-3;'new')"), "0");
  EXPECT_EQ(ReadFile(Path("w.txt")), "new");
  EXPECT_EQ(Num("WRITE(" + f + ";-3;'')"), "0");
  EXPECT_TRUE(std::filesystem::exists(Path("w.txt")));
  EXPECT_EQ(Num("FN#FLEN(" + f + ")"), "0");
  EXPECT_EQ(Num("WRITE(" + f + ";4;5.5)"), "0");  // a number is written as its text
  EXPECT_EQ(ReadFile(Path("w.txt")), std::string("\0\0\0\0" "5.5", 7));
  EXPECT_EQ(Eval("WRITE(" + f + ";-4;'x')").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("WRITE(" + f + ";0)").st, kStatusSyntaxError);
  // Missing files read as nothing and measure 0.
  EXPECT_EQ(Str("READ$(" + Lit("none.txt") + ")"), "");
  EXPECT_EQ(Num("FN#FLEN(" + Lit("none.txt") + ")"), "0");
  EXPECT_EQ(Eval("WRITE(" + Lit("no/such/dir.txt") + ";0;'x')").st, kStatusFileIo);
}

TEST_F(FnBuiltinTest, ReadOfAFileBeyondOneTextIsRefused) {
  {
    std::ofstream out(Path("big.txt"), std::ios::binary);
    out << std::string(70000, 'x') << "tail";
  }
  const std::string f = Lit("big.txt");
  EXPECT_EQ(Eval("READ$(" + f + ")").st, kStatusStringTooLong);
  EXPECT_EQ(Str("READ$(" + f + ";70000)"), "tail");
  EXPECT_EQ(Str("READ$(" + f + ";69998;4)"), "xxta");
  EXPECT_EQ(Num("FN#SLEN(READ$(" + f + ";0;1000))"), "1000");
  EXPECT_EQ(Num("FN#FLEN(" + f + ")"), "70004");
}

TEST_F(FnBuiltinTest, StreamsByHandle) {
  const std::string lines = std::string("'") + VN_FIXTURES_DIR + "/fnbuiltin/lines.txt'";
  ASSERT_EQ(Eval("H=FILESEL(" + lines + ";8)").st, kExpNumber);
  EXPECT_GE(std::stoi(Num("H")), 3);
  EXPECT_EQ(Str("READ$(H;-1)"), "a");
  EXPECT_EQ(Str("READ$(H;-1)"), "b");
  EXPECT_EQ(Str("READ$(H;-1;0)"), "");
  EXPECT_EQ(Str("READ$(H;-1)"), "c");
  EXPECT_EQ(Str("READ$(H)"), "a");  // offset 0: the first line again
  EXPECT_EQ(Str("READ$(H;5;-1)"), "c");
  EXPECT_EQ(Str("READ$(H;-1)"), "d");
  EXPECT_EQ(Str("READ$(H;-1;0)"), "\x1A");
  EXPECT_EQ(Str("READ$(H;-1)"), "");
  EXPECT_EQ(Num("FILESEL(H)"), "0");
  EXPECT_EQ(Eval("FILESEL(H)").st, kStatusBadFileNumber);

  // A stream opened for writing: at an offset and at its end.
  ASSERT_EQ(Eval("W=FILESEL(" + Lit("s.txt") + ";2)").st, kExpNumber);
  EXPECT_EQ(Num("WRITE(W;0;'abc')"), "0");
  EXPECT_EQ(Num("WRITE(W;-1;'de')"), "0");
  EXPECT_EQ(Num("WRITE(W;1;'X')"), "0");
  EXPECT_EQ(Num("FILESEL(W)"), "0");
  EXPECT_EQ(ReadFile(Path("s.txt")), "aXcde");
  EXPECT_EQ(Str("READ$(H;-1)"), "");  // a closed handle reads nothing

  // A stream that cannot be opened is an error, noted in the incidents.
  ErrIncidentNote(0, kStrEmpty, false);
  EXPECT_EQ(Eval("FILESEL(" + Lit("nosuch/x.txt") + ";8)").st, kStatusFileNotFound);
  EXPECT_NE(StrView(DynStrGet(kSlotRuntime, kRtIncidents)).find("nosuch"), std::string_view::npos);
}

TEST_F(FnBuiltinTest, WriteSavesVariablesAndExecRunsStatementFiles) {
  {
    std::ofstream out(Path("vars.ppn"), std::ios::binary);
    out << "B=1;C$='keep'\r\n";
  }
  ASSERT_EQ(Eval("A$=\"it's\";B=7").st, kExpNumber);
  EXPECT_EQ(Num("WRITE(" + Lit("vars.ppn") + ";-2;'A$,B')"), "0");
  std::string saved = ReadFile(Path("vars.ppn"));
  EXPECT_NE(saved.find("B=7"), std::string::npos) << saved;
  EXPECT_NE(saved.find("C$='keep'"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("B=1"), std::string::npos) << saved;

  const std::string run = std::string("'") + VN_FIXTURES_DIR + "/fnbuiltin/run.ppn'";
  EXPECT_EQ(Str("EXEC$(" + run + ")"), "");
  EXPECT_EQ(Num("X"), "5");
  EXPECT_EQ(Str("Y$"), "ran");
  EXPECT_EQ(Eval("EXEC$(" + Lit("missing.ppn") + ")").st, kStatusFileNotFound);
}

// Procedures, fields and records through their doors -------------------------------------------------

std::string gRunEntry, gRunFile;
Status FakeProcRunner(StrPair entry, StrPair file, uint16_t flags) {
  gRunEntry = std::string(StrView(entry));
  gRunFile = std::string(StrView(file));
  if (flags != 2) return kStatusInternal;
  return DynStrPush(kSlotSaved, P("proc-value"));
}

TEST_F(FnBuiltinTest, ExecCallsTheProcedureRunner) {
  ErrIncidentNote(0, kStrEmpty, false);
  EXPECT_EQ(Eval("EXEC$('MAIN')").st, kStatusFeatureRemoved);
  EXPECT_NE(StrView(DynStrGet(kSlotRuntime, kRtIncidents)).find("EXEC$()"), std::string_view::npos);
  HookRegister<kHookProcRunner>(&FakeProcRunner);
  const uint16_t before = DynStrCount(kSlotSaved);
  EXPECT_EQ(Str("EXEC$('MAIN';'LIB.PRC')"), "proc-value");
  EXPECT_EQ(gRunEntry, "MAIN");
  EXPECT_EQ(gRunFile, "LIB.PRC");
  EXPECT_EQ(DynStrCount(kSlotSaved), before);  // the value was taken off stack 30
  EXPECT_EQ(Str("EXEC$('SUB')"), "proc-value");
  EXPECT_EQ(gRunFile, "");
}

StrPair FakeScreenField(StrPair name, uint16_t mode) {
  if (StrView(name) != "_SCRF") return StrPair{nullptr, kStatusDataError};
  return mode == kHookVarReadOld ? StrPair{"old", 3} : StrPair{"new", 3};
}

TEST_F(FnBuiltinTest, FldsReadsVariablesElementsAndScreenNames) {
  ASSERT_EQ(Eval("A$='text';N#=2.5;K=3;V(2);V(2)=4").st, kExpNumber);
  EXPECT_EQ(Str("FN$FLDS(A$)"), "text");
  EXPECT_EQ(Str("FN$FLDS(N#)"), "2.5");
  EXPECT_EQ(Str("FN$FLDS(K)"), "3");
  EXPECT_EQ(Str("FN$FLDS(V(2))"), "4");
  EXPECT_EQ(Eval("FN$FLDS(_SCRF)").st, kStatusSyntaxError);  // nobody answers the name
  HookRegister<kHookVarAccess>(&FakeScreenField);
  EXPECT_EQ(Str("FN$FLDS(_SCRF)"), "new");
  EXPECT_EQ(Str("FN$FLDS(_SCRF;2)"), "old");
  EXPECT_EQ(Eval("FN$FLDS(_OTHER)").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("FN$FLDS(NAME{1})").st, kStatusFeatureRemoved);
  EXPECT_EQ(Eval("FN$FLDS()").st, kStatusSyntaxError);
}

struct DoorCall {
  std::string what;
  std::string text;
  int a = 0, b = 0, c = 0, d = 0;
};
DoorCall gDoor;

Status FakeFind(StrPair value, uint16_t file, int16_t key, uint16_t flags) {
  gDoor = {"find", std::string(StrView(value)), file, key, flags, 0};
  return file == 9 ? kStatusSqlError : kStatusEndOfFile;
}
Status FakeRel(uint16_t file, uint16_t target, uint16_t relation, uint16_t flags, StrPair text) {
  gDoor = {"rel", std::string(StrView(text)), file, target, relation, flags};
  return kStatusOtherKey;
}
Status FakeStatRel(uint16_t file, uint16_t target, uint16_t relation, uint16_t flags, StrPair text) {
  gDoor = {"step", std::string(StrView(text)), file, target, relation, flags};
  return kStatusOk;
}
Status FakeLocate(StrPair verb, uint16_t file) {
  gDoor = {"locate", std::string(StrView(verb)), file, 0, 0, 0};
  return kStatusOk;
}
Status FakeOpenSet(StrPair list) {
  gDoor = {"open", std::string(StrView(list)), 0, 0, 0, 0};
  return StrView(list) == "RESTORE" ? kStatusDataError : kStatusOk;
}
StrPair FakeKey(uint16_t file, int16_t key, uint16_t part, uint16_t segments) {
  gDoor = {"key", "", file, key, part, segments};
  return TmpPush(P("K001"));
}
Status FakeLast(uint16_t file, int16_t* last) {
  gDoor = {"ier", "", file, 0, 0, 0};
  *last = 2;
  return kStatusOk;
}
uint16_t FakeDictFile(StrPair name) { return StrView(name) == "clientes" ? 4 : 0; }
Status FakeRows(uint16_t file, int64_t* rows) {
  *rows = file * 100;
  return kStatusOk;
}
StrPair FakeFieldRaw(StrPair ref, uint16_t part) {
  gDoor = {"field", std::string(StrView(ref)), part, 0, 0, 0};
  return TmpPush(P("raw "));
}

TEST_F(FnBuiltinTest, RecordFunctionsAnswerPlainlyUntilTheirLayerIsThere) {
  ErrIncidentNote(0, kStrEmpty, false);
  const char* calls[] = {"FILEFIND('x')", "FILEREL(1;2;3)", "FILELOCATE('TOP')", "FILESEL('1;3,2')",
                         "KEY$(1)", "IER(1)", "FN$FLDS(A{1})"};
  for (const char* call : calls) EXPECT_EQ(Eval(call).st, kStatusFeatureRemoved) << call;
  EXPECT_NE(StrView(DynStrGet(kSlotRuntime, kRtIncidents)).find("FILEFIND()"), std::string_view::npos);
  // Without a dictionary no text names a data file: FN#FLEN measures a disk file.
  EXPECT_EQ(Num("FN#FLEN('clientes')"), "0");
  // A file 0 has no key, whatever the layer.
  EXPECT_EQ(Str("KEY$(0)"), "");
}

TEST_F(FnBuiltinTest, RecordFunctionsReachTheirDoors) {
  gCoreDoors.fnRecord = FnRecordDoors{&FakeFind, &FakeRel,    &FakeLocate, &FakeOpenSet, &FakeKey,
                                 &FakeLast, &FakeDictFile, &FakeRows, &FakeFieldRaw};
  VarSysSet(kSysCurFil, 3);
  EXPECT_EQ(Num("FILEFIND('K1')"), "2");
  EXPECT_EQ(gDoor.text, "K1");
  EXPECT_EQ(gDoor.a, 3);  // the current file
  EXPECT_EQ(gDoor.b, kFnKeyCurrent);
  EXPECT_EQ(Num("FILEFIND(12;5;2;8)"), "2");
  EXPECT_EQ(gDoor.text, "12");
  EXPECT_EQ(gDoor.a, 5);
  EXPECT_EQ(gDoor.b, 2);
  EXPECT_EQ(gDoor.c, 8);
  EXPECT_EQ(Eval("FILEFIND('x';9)").st, kStatusSqlError);

  VarSysSet(kSysLastKey, 4);
  EXPECT_EQ(Num("FILEREL(1;2;3;6;A{3}=1,B{3}=B{3}+1)"), "1");
  EXPECT_EQ(gDoor.what, "rel");
  EXPECT_EQ(gDoor.text, "A{3}=1,B{3}=B{3}+1");
  EXPECT_EQ((std::vector<int>{gDoor.a, gDoor.b, gDoor.c, gDoor.d}), (std::vector<int>{1, 3, 2, 5}));
  EXPECT_EQ(Num("FILEREL(1;2;3)"), "1");
  EXPECT_EQ(gDoor.text, "");
  EXPECT_EQ(gDoor.d, 1);
  EXPECT_EQ(Eval("FILEREL(1;2)").st, kStatusSyntaxError);
  EXPECT_EQ(Eval("FILEREL(1;'a';3)").st, kStatusIncompatibleTypes);
  // While STATSTEPS runs, the create flag sends the call to the relation step of hook slot 3.
  HookRegister<kHookRelSteps>(&FakeStatRel);
  VarSysSetBits(kSysUpStat, kUpStatStepsRunning, true);
  EXPECT_EQ(Num("FILEREL(1;2;3;4;X{3}=1)"), "0");
  EXPECT_EQ(gDoor.what, "step");
  EXPECT_EQ(gDoor.text, "X{3}=1");
  EXPECT_EQ(Num("FILEREL(1;2;3;1)"), "1");
  EXPECT_EQ(gDoor.what, "rel");

  EXPECT_EQ(Num("FILELOCATE(;2)"), "0");
  EXPECT_EQ((std::pair{gDoor.text, gDoor.a}), (std::pair{std::string("NXT"), 2}));
  EXPECT_EQ(Num("FILELOCATE('')"), "0");
  EXPECT_EQ((std::pair{gDoor.text, gDoor.a}), (std::pair{std::string("NXT"), 3}));
  EXPECT_EQ(Eval("FILELOCATE()").st, kStatusSyntaxError);
  EXPECT_EQ(Num("FILELOCATE('TOP';7)"), "0");
  EXPECT_EQ((std::pair{gDoor.text, gDoor.a}), (std::pair{std::string("TOP"), 7}));

  EXPECT_EQ(Num("FILESEL('1;3,2')"), "0");
  EXPECT_EQ(gDoor.text, "1;3,2");
  EXPECT_EQ(Eval("FILESEL('RESTORE')").st, kStatusDataError);

  EXPECT_EQ(Str("KEY$()"), "K001");
  EXPECT_EQ((std::vector<int>{gDoor.a, gDoor.b, gDoor.c, gDoor.d}), (std::vector<int>{3, kFnKeyCurrent, 1, 0}));
  EXPECT_EQ(Str("KEY$(2;1;2;1)"), "K001");
  EXPECT_EQ((std::vector<int>{gDoor.a, gDoor.b, gDoor.c, gDoor.d}), (std::vector<int>{2, 1, 2, 1}));
  VarSysSet(kSysCurFil, 0);
  gDoor = {};
  EXPECT_EQ(Str("KEY$()"), "");
  EXPECT_EQ(gDoor.what, "");

  EXPECT_EQ(Num("IER(6)"), "2");
  EXPECT_EQ(gDoor.a, 6);
  EXPECT_EQ(Num("FN#FLEN('clientes')"), "400");
  EXPECT_EQ(Str("FN$FLDS(NAME{2};2)"), "raw ");
  EXPECT_EQ((std::pair{gDoor.text, gDoor.a}), (std::pair{std::string("NAME{2}"), 2}));
}

TEST_F(FnBuiltinTest, RelationFlagsKeepReadingOnOnlyWhenAsked) {
  VarSysSet(kSysLastKey, 4);
  EXPECT_EQ(FnRelFlags(0), 1);
  EXPECT_EQ(FnRelFlags(2), 1);
  EXPECT_EQ(FnRelFlags(18), 19);
  EXPECT_EQ(FnRelFlags(12), 13);
  VarSysSet(kSysLastKey, 29);
  EXPECT_EQ(FnRelFlags(2), 3);
  VarSysSet(kSysLastKey, 23);
  EXPECT_EQ(FnRelFlags(6), 7);
}

}  // namespace
}  // namespace rt
