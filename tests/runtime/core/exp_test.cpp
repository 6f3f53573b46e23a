// Expressions: one table of expression texts with their value, kind and status (operators and
// their precedences, the empty operand, the blank rule, strings and "*" patterns, assignments,
// fields, constants, _PRECIS, natives), then the evaluation entry points, the lexer, the
// builders of texts and terms, errors in the error record, and statement files on disk.
#include "runtime/core/exp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

// Literals keep their static storage; built strings must outlive the statement that uses them.
StrPair P(const char* s) { return StrPair{s, static_cast<uint16_t>(std::strlen(s))}; }
StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
std::string S(StrPair p) { return std::string(StrView(p)); }

// A number value written as the tests expect it: NumToText, with "0" for zero.
std::string NumText(int64_t n) {
  uint16_t mark = TmpMark(kTmpCurrent);
  std::string t = S(NumToText(n));
  TmpMark(mark);
  return t.empty() ? "0" : t;
}

// Test natives ---------------------------------------------------------------------------

// TSUM(n; ...): the sum of its number arguments (an empty one counts 0).
Status NativeSum(const FnArgKinds& kinds) {
  int64_t sum = 0;
  for (uint16_t n = kinds.Count(); n >= 1; --n) {
    uint16_t mark = TmpMark(kTmpCurrent);
    int64_t zero = 0;
    char bytes[8];
    std::memcpy(bytes, &zero, 8);
    uint16_t kind = FnArgFetch(n, kinds, StrPair{bytes, 8}, 0);
    int64_t v = TmpTopNumber();
    TmpMark(mark);
    if (kind >= kStatusFatal) return kind;
    if (kind != 0) return kStatusIncompatibleTypes;
    sum += v;
  }
  return ExpPushNum(sum);
}

// TCAT$(a; b): a followed by b.
Status NativeCat(const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(2, 2, kinds); st != kStatusOk) return st;
  StrPair b, a;
  if (Status st = FnArgStr(2, kinds, kStrEmpty, &b); st != kStatusOk) return st;
  if (Status st = FnArgStr(1, kinds, kStrEmpty, &a); st != kStatusOk) return st;
  return StrStatus(TmpConcat(a, b));
}

// TFIRST(a; ...): only the first argument as a whole number; the others are never taken.
Status NativeFirst(const FnArgKinds& kinds) {
  int16_t v = 0;
  if (Status st = FnArgInt(1, kinds, -1, &v); st != kStatusOk) return st;
  return ExpPushInt(v);
}

// Fake dictionary ---------------------------------------------------------------------------

std::map<std::string, std::string> gFields;

Status FieldRead(StrPair ref, char* type, StrPair* text) {
  std::string r = S(ref);
  std::string value;
  if (r == "NOMBRE{cli}") {
    *type = 'A';
    value = gFields["NOMBRE"];
  } else if (r == "SALDO{cli}") {
    *type = '2';
    value = gFields["SALDO"];
  } else if (r == "{cli}") {
    *type = 0;
    value = "3";
  } else {
    return kStatusBadFileNumber;
  }
  if (text != nullptr) *text = TmpPush(P(value));
  return kStatusOk;
}

Status FieldAssign(StrPair ref, StrPair text) {
  std::string r = S(ref);
  if (r == "NOMBRE{cli}") gFields["NOMBRE"] = S(text);
  else if (r == "SALDO{cli}") gFields["SALDO"] = S(text);
  else return kStatusBadFileNumber;
  return kStatusOk;
}

StrPair UserFn(StrPair name, int16_t value) {
  static std::string answer;
  if (S(name) == "_DBL") answer = std::to_string(value * 2);
  else if (S(name) == "_NAME$") answer = "abc";
  else return StrPair{nullptr, kStatusDataError};
  return P(answer);
}

class ExpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemSetLimits(512, kMemKeep);
    Init();
  }
  void TearDown() override {
    gCoreDoors.expFieldRead = nullptr;
    gCoreDoors.expFieldAssign = nullptr;
    gCoreDoors.expDictFileName = nullptr;
    HookRegister<kHookUserFunc>(nullptr);
    VarStoreFree();
  }
  // A fresh store, the test natives, the fake dictionary and the "_" user functions.
  void Reset() {
    VarStoreFree();
    Init();
  }
  void Init() {
    ASSERT_EQ(VarStoreInit(), kStatusOk);
    ExpInit();
    ASSERT_EQ(FnRegister(P("TSUM"), &NativeSum), kStatusOk);
    ASSERT_EQ(FnRegister(P("TCAT$"), &NativeCat), kStatusOk);
    ASSERT_EQ(FnRegister(P("TFIRST"), &NativeFirst), kStatusOk);
    gFields = {{"NOMBRE", "ANA"}, {"SALDO", "1234.50"}};
    gCoreDoors.expFieldRead = &FieldRead;
    gCoreDoors.expFieldAssign = &FieldAssign;
    HookRegister<kHookUserFunc>(&UserFn);
  }
};

// The table ---------------------------------------------------------------------------------

struct Case {
  int16_t precis;
  const char* text;
  Status status;      // what ExpEvaluate answers: 0 number, 1 string, or the error
  const char* value;  // the value (numbers as NumToText with "0" for zero); ignored for errors
};

constexpr Status N = kExpNumber;
constexpr Status T = kExpString;

const Case kCases[] = {
    // Arithmetic and the stored precedences ("|" binds tighter than "*").
    {2, "1+2*3", N, "7"},
    {2, "(1+2)*3", N, "9"},
    {2, "10-2-3", N, "5"},
    {2, "100/10/5", N, "2"},
    {2, "10/4", N, "2.5"},
    {2, "10/0", N, "0"},
    {2, "-10/4", N, "-2.5"},
    {2, "2/3", N, ".67"},
    {2, "-2/3", N, "-.67"},
    {2, "1|2", N, "3"},
    {2, "3|1", N, "0"},
    {2, "2*1|2", N, "6"},
    {2, "3|1*2", N, "0"},
    {2, "1+2+3*4|1", N, "18"},
    {2, "7!0", N, "7"},
    {2, "2.35!1", N, "2.4"},
    {2, "-2.35!1", N, "-2.4"},
    {2, "2.35!2", N, "2.35"},
    {2, "2.35!3", N, "23.5"},
    {2, "1250!-2", N, "1300"},
    {2, "10%50", N, "5"},
    {2, "200\xF7" "10", N, "180"},
    {2, "0.33%0.5", N, "0"},
    // "%" and "÷" round twice: a × b / 100 to the scale first, then that divided by S.
    {2, "1.3%1.15", N, ".02"},
    {2, "-1.3%1.15", N, "-.02"},
    {2, "1.3%-1.15", N, "-.02"},
    {2, "1.3\xF7" "1.15", N, "1.28"},
    {2, "-1.3\xF7" "1.15", N, "-1.28"},
    {4, "9.999%0.0005", N, ".0001"},
    {4, "9.999\xF7" "0.0005", N, "9.9989"},
    {2, "6&3", N, "2"},
    {2, "1.9&1", N, "1"},
    {2, "5@2", N, "7"},
    {2, "5@1", N, "0"},
    {2, "1&&2", N, "1"},
    {2, "1&&0", N, "0"},
    {2, "0.5&&1", N, "1"},
    {2, "0||0", N, "0"},
    {2, "0||3", N, "1"},
    {2, "1@@2", N, "1"},
    {2, "1@@3", N, "0"},
    {2, "0@@0", N, "0"},
    {2, "1<2", N, "1"},
    {2, "2>1", N, "1"},
    {2, "2>=2", N, "1"},
    {2, "2<=1", N, "0"},
    {2, "1<>1", N, "0"},
    {2, "1==1", N, "1"},
    {2, "1+1==2", N, "1"},
    {2, "1==1&&2==2", N, "1"},
    {2, "1+2&&0", N, "0"},
    {2, "2>1==1", N, "1"},
    // The empty operand: unary minus, and an operator after it applies first.
    {2, "-5", N, "-5"},
    {2, "2*-3", N, "-6"},
    {2, "1--2", N, "3"},
    {2, "1+-2*3", N, "-5"},
    {2, "-2*3", N, "-6"},
    {2, "2*-3+4", N, "2"},  // 2 × ((0 − 3) + 4): the rest after an empty operand groups first
    {2, "", N, "0"},
    {2, "1;", N, "1"},
    {2, "1;;", N, "0"},
    {2, "1+", kStatusSyntaxError, ""},
    {2, "2*", kStatusSyntaxError, ""},
    {2, "'A'+-1", kStatusSyntaxError, ""},
    // Blanks: only next to an operator character.
    {2, "1 + 2", N, "3"},
    {2, "1 +2", N, "3"},
    {2, "1+  2", N, "3"},
    {2, "A B", kStatusSyntaxError, ""},
    {2, "1+2 ", kStatusSyntaxError, ""},
    {2, " 1", kStatusSyntaxError, ""},
    {2, "'a b'+'c'", T, "a bc"},
    {2, "TSUM( 1 ; 2 )", N, "3"},
    // Parentheses.
    {2, "(1+2", kStatusLoopFailure, ""},
    {2, "1+(2*(3)", kStatusLoopFailure, ""},
    {2, "')('", T, ")("},
    {2, "((2))*((3))", N, "6"},
    {2, "A(1)B", kStatusSyntaxError, ""},
    // Strings, comparisons and "*" patterns.
    {2, "'AB'+'CD'", T, "ABCD"},
    {2, "\"dq\"+'x'", T, "dqx"},
    {2, "'a;b'", T, "a;b"},
    {2, "'AB'=='AB'", N, "1"},
    {2, "'ABCDEF'=='ABC*'", N, "1"},
    {2, "'abcdef'=='ABC*'", N, "1"},
    {2, "'AB'=='ABC*'", N, "0"},
    {2, "'XXABCXX'=='*ABC*'", N, "1"},
    {2, "'xxabcxx'=='*ABC'", N, "1"},
    {2, "'XXABDXX'=='*ABC*'", N, "0"},
    {2, "_AUXSTAT=128;'ABCDEF'=='ABC*'", N, "0"},
    {2, "_AUXSTAT=128;'XXABCXX'=='*ABC*'", N, "0"},
    {2, "'ABCDEF'<>'ABC*'", N, "1"},
    {2, "'B'>'A'", N, "1"},
    {2, "'AB'<'ABC'", N, "1"},
    {2, "'b'>='b'", N, "1"},
    {2, "'a'<='A'", N, "0"},
    {2, "'x'-'y'", kStatusSyntaxError, ""},
    {2, "'a'*'b'", kStatusSyntaxError, ""},
    {2, "'x'-1", kStatusIncompatibleTypes, ""},
    {2, "'A'+1", kStatusIncompatibleTypes, ""},
    {2, "1=='1'", kStatusIncompatibleTypes, ""},
    // Variables and assignments.
    {2, "A=1;B=A+1", N, "2"},
    {2, "A=1,B=A+1", N, "2"},
    {2, "A=B=3;A+B", N, "6"},
    {2, "A=3", N, "3"},
    {2, "A=2.5;A", N, "3"},
    {2, "A=-2.5;A", N, "-3"},
    {2, "A#=2.555;A#", N, "2.56"},
    {2, "A$='x';A$+'y'", T, "xy"},
    {2, "A$=B$='q';A$+B$", T, "qq"},
    {2, "A=1+2*3==7", N, "1"},
    {2, "UNDEF+1", N, "1"},
    {2, "UNDEF$+'z'", T, "z"},
    {2, ".lf$", T, "\r\n"},
    {2, "A$=1", kStatusIncompatibleTypes, ""},
    {2, "A='x'", kStatusIncompatibleTypes, ""},
    {2, "A$=-1", kStatusSyntaxError, ""},
    {2, "1=2", kStatusSyntaxError, ""},
    {2, "1+A=3", kStatusSyntaxError, ""},
    {2, "(A)=3", kStatusSyntaxError, ""},
    {2, "A=", kStatusSyntaxError, ""},
    {2, "_PRECIS=4;_PRECIS", N, "4"},
    // Array elements (an array is dimensioned by its first read) and the accumulator.
    {2, "X(3);X(2)=7;X(2)+X(1)", N, "7"},
    {2, "X(2)=7", kStatusDimStructError, ""},
    {2, "Y#(2,2);Y#(1,2)=1.5;Y#(1,2)*2", N, "3"},
    {2, "Y#(2;2);Y#(1;1+1)=1.5;Y#(1,2)", N, "1.5"},
    {2, "X(1+1)", N, "0"},
    {2, "X('a')", kStatusIncompatibleTypes, ""},
    {2, "X(1;1;1;1;1)", kStatusDimStructError, ""},
    // A string array can be made by its first read too (its elements are texts of blanks).
    {2, "W$(3);W$(1)='ab';W$(1)>'ab'", N, "1"},
    {2, "_#(3)=5", N, "5"},
    {2, "_#(3)=5;_#(3)", kStatusFeatureRemoved, ""},  // reading it is the built-in _#
    // Field references through the dictionary's door.
    {2, "NOMBRE{cli}", T, "ANA"},
    {2, "NOMBRE{cli}+'!'", T, "ANA!"},
    {2, "SALDO{cli}+1", N, "1235.5"},
    {2, "SALDO{cli}=='1234.5'", N, "1"},
    {2, "SALDO{cli}>'1000'", N, "1"},
    {2, "{cli}*2", N, "6"},
    {2, "NOMBRE{cli}='PEPE';NOMBRE{cli}", T, "PEPE"},
    {2, "SALDO{cli}=2*3;SALDO{cli}", N, "6"},
    {2, "SALDO{cli}=0.25;SALDO{cli}*4", N, "1"},
    {2, "NOMBRE{cli}+1", kStatusIncompatibleTypes, ""},
    {2, "OTRO{cli}", kStatusBadFileNumber, ""},
    // "_" user functions through hook slot 2.
    {2, "_DBL(21)", N, "42"},
    {2, "_DBL(2+3)*2", N, "20"},
    {2, "_NAME$(1)+'d'", T, "abcd"},
    // Symbolic constants and number texts.
    {2, ".envvar", N, "9"},
    {2, ".dialog", N, "7"},
    {2, ".iscgi", N, "16384"},
    {2, ".datey+.datem", N, "10100"},
    {2, ".5", N, ".5"},
    {2, "1.5D2", N, "150"},
    {2, ".nosuch", kStatusSyntaxError, ""},
    {2, "12abc", kStatusSyntaxError, ""},
    // Natives registered with FnRegister, nested and with empty or surplus arguments.
    {2, "TSUM(1;2;3)", N, "6"},
    {2, "TSUM(1;TSUM(2;3);4)", N, "10"},
    {2, "TSUM(TSUM(TSUM(1)))", N, "1"},
    {2, "TSUM(1;;4)", N, "5"},
    {2, "TSUM(1,2)*TSUM(3)", N, "9"},
    {2, "2*TSUM(1;1)|1", N, "6"},
    {2, "TSUM()", N, "0"},
    {2, "tsum(2)", N, "2"},
    {2, "TCAT$('a';'b')+'c'", T, "abc"},
    {2, "TCAT$(TCAT$('a';'b');TCAT$('c';'d'))", T, "abcd"},
    {2, "TFIRST(7;8;9)", N, "7"},
    {2, "TFIRST(;8)", N, "-1"},
    {2, "TSUM(TFIRST(2;TSUM(1;1));3)", N, "5"},
    {2, "TSUM('x')", kStatusIncompatibleTypes, ""},
    {2, "TCAT$('a')", kStatusSyntaxError, ""},
    {2, "TSUM(1;2+)", kStatusSyntaxError, ""},
    {2, "TSUM(1;TCAT$(1;2))", kStatusIncompatibleTypes, ""},
    {2, "FN$TRIM('a')", kStatusFeatureRemoved, ""},
    // _PRECIS scaling, rounding half away from zero, and 128-bit intermediates.
    {4, "1/3", N, ".3333"},
    {4, "2/3", N, ".6667"},
    {0, "7/2", N, "4"},
    {0, "-7/2", N, "-4"},
    {0, "10%33", N, "3"},
    {0, "2.5", N, "3"},
    {4, "2.35!1", N, "2.4"},
    {4, "0.00005*1", N, ".0001"},
    {2, "30000000*300000000", N, "9000000000000000"},
    {2, "4611686018427387/3", N, "1537228672809129"},
    {2, "90000000000000000*1000", kStatusExpCalcError, ""},
    {2, "90000000000000000+90000000000000000", kStatusExpCalcError, ""},
    {2, "5!100", kStatusExpCalcError, ""},
    {2, "5!-100", N, "0"},
};

std::string Describe(const Case& c) { return std::string("[") + std::to_string(c.precis) + "] " + c.text; }

TEST_F(ExpTest, TableOfExpressions) {
  for (const Case& c : kCases) {
    Reset();
    VarSysSet(kSysPrecis, c.precis);
    ErrSet(2, 0, 0, 0);
    uint16_t mark = TmpMark(kTmpCurrent);
    Status st = ExpEvaluate(P(c.text));
    EXPECT_EQ(st, c.status) << Describe(c);
    if (st == kExpNumber && c.status == kExpNumber) {
      EXPECT_EQ(TmpMark(kTmpCurrent), mark + 1) << Describe(c);
      EXPECT_EQ(TmpTop().len, 8) << Describe(c);
      EXPECT_EQ(NumText(TmpTopNumber()), c.value) << Describe(c);
    } else if (st == kExpString && c.status == kExpString) {
      EXPECT_EQ(TmpMark(kTmpCurrent), mark + 1) << Describe(c);
      EXPECT_EQ(S(TmpTop()), c.value) << Describe(c);
    } else if (st >= kStatusFatal) {
      // A failure leaves nothing on the value stack and is kept in the error record.
      EXPECT_EQ(TmpMark(kTmpCurrent), mark) << Describe(c);
      EXPECT_EQ(ErrGet() & 0xFFFF, st) << Describe(c);
    }
    // Every call, whatever happened, leaves the argument stack as it found it.
    EXPECT_EQ(DynStrCount(kSlotArgs), 0) << Describe(c);
    TmpMark(mark);
  }
}

// Compiled forms -------------------------------------------------------------------------------

// What one evaluation leaves behind: its answer and the value's bytes, how many entries it
// left on the value stack, the error record, the incidents text and details, the argument stack
// and the variables the texts below read and write.
struct Outcome {
  Status status = 0;
  uint16_t left = 0;
  std::string value;
  uint32_t error = 0;
  std::string incidents;
  std::string details;
  uint16_t args = 0;
  std::string vars;
};

// Variables every text of the table starts from.
const char* const kFormPrelude[] = {
    "A$='Hola'", "B$='mundo'", "E$=''", "N#=12.5", "K=3", "S#=0", "L$='abc'", "D$='20261218'",
    "P$='uno,dos,tres'", "W$=FN$CHRS('x';33000)",
};
const char* const kFormVars[] = {"A$", "B$", "E$", "N#", "K", "S#", "L$", "W$", "Q$", "Q", "M$"};

class ExpFormTest : public ExpTest {
 protected:
  void SetUp() override {
    ExpTest::SetUp();
    saved_ = gCoreDoors.fnBuiltinCall;
    FnBuiltinsInstall();
  }
  void TearDown() override {
    ExpFormsEnable(true);
    gCoreDoors.fnBuiltinCall = saved_;
    ExpKeptClear();
    ExpTest::TearDown();
  }

  // The text evaluated twice on a fresh store with compiled forms on or off (the first
  // evaluation makes the form); what the second one leaves. *compiled: a form answered it.
  Outcome Run(int16_t precis, const std::string& text, bool forms, bool* compiled) {
    Reset();
    ExpKeptClear();
    ExpFormsEnable(false);
    VarSysSet(kSysPrecis, 2);
    for (const char* s : kFormPrelude) EXPECT_EQ(ExpExecStmt(P(s)), kStatusOk) << s;
    VarSysSet(kSysPrecis, precis);
    ExpFormsEnable(forms);
    const uint16_t mark = TmpMark(kTmpCurrent);
    ExpEvaluate(P(text));
    TmpMark(mark);
    ErrSet(2, 0, 0, ErrIncidentNote(0, kStrEmpty, false));
    const uint64_t runs = ExpFormRuns();
    Outcome o;
    o.status = ExpEvaluate(P(text));
    *compiled = ExpFormRuns() != runs;
    o.left = static_cast<uint16_t>(TmpMark(kTmpCurrent) - mark);
    if (o.left != 0) o.value = S(TmpTop());
    TmpMark(mark);
    o.error = ErrGet();
    o.incidents = S(DynStrGet(kSlotRuntime, kRtIncidents));
    o.details = S(ErrIncidentDetails());
    o.args = DynStrCount(kSlotArgs);
    ExpFormsEnable(false);
    for (const char* name : kFormVars) {
      VarPush(P(name));
      std::string v = S(TmpTop());
      TmpMark(mark);
      // The long text by its length and a digest, so that a difference prints readably.
      if (v.size() > 64) v = "#" + std::to_string(v.size()) + ":" + std::to_string(std::hash<std::string>{}(v));
      o.vars += std::string(name) + (VarFind(P(name)).index == kVarNoIndex ? "-" : "=") + v + " ";
    }
    ExpFormsEnable(true);
    return o;
  }

  FnBuiltinCallFn saved_ = nullptr;
};

struct FormCase {
  int16_t precis;
  const char* text;
  bool compiled;  // a compiled form gives the answer (else the text is evaluated token by token)
};

const FormCase kFormCases[] = {
    // Literals, variables and joins.
    {2, "'abc'", true},
    {2, "\"a'b\"", true},
    {2, "A$", true},
    {2, "E$", true},
    {2, "Z$", true},
    {2, "A$+' '+B$", true},
    {2, "'<'+A$+'>'", true},
    {2, "(A$+B$)", true},
    {2, "A$+(B$+'!')", true},
    {2, "A$+E$+Z$", true},
    // Comparisons, "*" patterns, and their truth in numeric operators.
    {2, "A$=='Hola'", true},
    {2, "A$=='HO*'", true},
    {2, "A$=='*OL*'", true},
    {2, "A$=='*xx*'", true},
    {2, "A$<>B$", true},
    {2, "A$<B$", true},
    {2, "A$>B$", true},
    {2, "A$>=A$", true},
    {2, "A$<='Hola'", true},
    {2, "'b'>'a'&&K>2", true},
    {2, "A$==B$||K==3", true},
    {2, "(A$<B$)+(B$<A$)*2", true},
    // Substrings and lengths, with empty, missing, negative and far arguments.
    {2, "FN$MIDS(A$;2;2)", true},
    {2, "FN$MIDS(A$;-2)", false},
    {2, "FN$MIDS(A$;-9;2)", false},
    {2, "FN$MIDS(A$;0;1)", true},
    {2, "FN$MIDS(A$;9)", true},
    {2, "FN$MIDS(A$;;2)", true},
    {2, "FN$MIDS(A$;2;)", true},
    {2, "FN$MIDS(A$;2.5;1.5)", true},
    {2, "FN$MIDS(A$;70000)", true},
    {2, "FN$MIDS('abcdefghij';K+1;2)", true},
    {2, "FN$MIDS(D$;7;2)+'/'+FN$MIDS(D$;5;2)+'/'+FN$MIDS(D$;1;4)", true},
    {2, "FN$MIDS(FN$MIDS(A$+B$;3);2;3)", true},
    {2, "FN#SLEN(A$+B$)", true},
    {2, "FN#SLEN(E$)", true},
    {2, "FN#SLEN(W$)", false},
    {2, "FN#SLEN(A$)*2+K", true},
    {4, "FN#SLEN(A$)/3", true},
    {0, "FN#SLEN(A$)/3", true},
    {2, "K>=FN#SLEN(A$)", true},
    {2, "N#+FN#SLEN(B$)/3", true},
    // Bad arguments: counts, kinds, ranges.
    {2, "FN#SLEN()", false},
    {2, "FN#SLEN(A$;B$)", false},
    {2, "FN#SLEN(5)", false},
    {2, "FN$MIDS(5;1)", false},
    {2, "FN$MIDS(A$;'x')", false},
    {2, "FN$MIDS(A$)", false},
    {2, "FN$MIDS(A$;1;2;3)", false},
    {2, "FN$MIDS(A$;100000)", true},
    {2, "FN$CHRS(300)", false},
    {2, "FN$CHRS('ab';40000)", false},
    {2, "FN$TRIM('a';'NONE')", false},
    // The other built-ins that only work out a value.
    {2, "FN$TRIM('  a  ')+'|'", true},
    {2, "FN$TRIM(' a ';'LEFTTRIM')+'|'", true},
    {2, "FN$TRIM(N#)", true},
    {2, "FN$CHNG(A$;'o';'0')", true},
    {2, "FN$CHNG(A$;'UCASE';'')", true},
    {2, "FN$CHNG('a b  c';'CLEAN';'')", true},
    {2, "FN$CHRS(65;3)", true},
    {2, "FN$CHRS('ab';2)", true},
    {2, "FN$PARM(P$;2)", true},
    {2, "FN$PARM(P$;9)", true},
    {2, "FN#PARM(P$)", true},
    {2, "FN#VALN('12,5')", true},
    {2, "FN$DATE(D$;1)", true},
    {2, "FN$MASK('###.##';N#)", true},
    {2, "ENVELOP$(A$)", true},
    {2, "ENVELOP$(A$;34)", true},
    {2, "TIME$('10:20:30')", true},
    // Calls that are not compiled: natives and built-ins with effects, and calls inside them.
    {2, "TSUM(1;FN#SLEN(A$))", false},
    {2, "TCAT$(A$;FN$MIDS(B$;2))", false},
    {2, "FN$MIDS(TCAT$(A$;B$);3;4)", false},
    {2, "_$(9;1)", false},
    {2, "FOO(1)", false},
    {2, "FN$NOPE(1)", false},
    {2, "_NAME$+A$", false},
    // Fields: text, number and file references, and one that does not parse.
    {2, "NOMBRE{cli}", true},
    {2, "NOMBRE{cli}+'!'", true},
    {2, "FN$MIDS(NOMBRE{cli};2;2)", true},
    {2, "SALDO{cli}*2", true},
    {2, "{cli}+1", true},
    {2, "NADA{cli}", false},
    {2, "FN$MIDS(NADA{cli};1;2)", false},
    {2, "SALDO{cli}=='1234.50'", false},
    // Assignments: appending, replacing, numbers, and what the usual way must report.
    {2, "L$=L$+A$", true},
    {2, "L$=L$+A$+B$", true},
    {2, "L$=L$+FN$MIDS('abcdefghij';K+1;2)", true},
    {2, "L$=L$+L$", true},
    {2, "L$=L$+(A$+B$)", true},
    {2, "L$=L$+E$", true},
    {2, "L$=A$+L$", true},
    {2, "L$=FN$MIDS(L$;2)", true},
    {2, "L$=(L$+'x')", true},
    {2, "K=FN#SLEN(A$)", true},
    {2, "N#=N#+FN#SLEN(A$)/4", true},
    {2, "S#=S#+FN#SLEN(L$)", true},
    {2, "L$=L$+5", false},
    {2, "L$=L$+W$", false},
    {2, "W$=W$+W$", false},
    {2, "W$=W$+'x'+W$", false},
    {2, "Q$=Q$+'x'", true},
    {2, "Q=FN#SLEN(A$)", true},
    {2, "K=FN#SLEN(W$)*2", false},
    {2, "L$=5", false},
    {2, "K=A$", false},
    {2, "L$=L$+'x';K=1", false},
    {2, "L$=M$=A$", false},
    // Errors of the text itself.
    {2, "A$+", false},
    {2, "A$+5", false},
    {2, "5+A$", false},
    {2, "'a'-'b'", false},
    {2, "A$*2", false},
    {2, "A$ B$", false},
    {2, "FN$MIDS(A$;1", false},
    {2, "(A$", false},
    {2, "()", false},
    {2, "A$+()", false},
    {2, "W$+W$", false},
    {2, "A$+W$+W$", false},
    {2, "2*-K", false},
    {2, "A$;B$", false},
};

TEST_F(ExpFormTest, CompiledFormsAnswerAsTheTokenByTokenEvaluation) {
  for (const FormCase& c : kFormCases) {
    const std::string at = "[" + std::to_string(c.precis) + "] " + c.text;
    bool tokenByTokenCompiled = false;
    bool compiled = false;
    const Outcome old = Run(c.precis, c.text, false, &tokenByTokenCompiled);
    const Outcome now = Run(c.precis, c.text, true, &compiled);
    EXPECT_FALSE(tokenByTokenCompiled) << at;
    EXPECT_EQ(compiled, c.compiled) << at;
    EXPECT_EQ(now.status, old.status) << at;
    EXPECT_EQ(now.left, old.left) << at;
    EXPECT_EQ(now.value, old.value) << at;
    EXPECT_EQ(now.error, old.error) << at;
    EXPECT_EQ(now.incidents, old.incidents) << at;
    EXPECT_EQ(now.details, old.details) << at;
    EXPECT_EQ(now.args, old.args) << at;
    EXPECT_EQ(now.vars, old.vars) << at;
  }
}

// A line built piece by piece, as a loop builds it: the appended value after every round, the
// value each assignment answers, and the line's length read back.
TEST_F(ExpFormTest, AppendingToAStringVariableGrowsItInPlace) {
  ASSERT_EQ(ExpExecStmt(P("L$=''")), kStatusOk);
  std::string expected;
  const std::string letters = "abcdefghij";
  const uint64_t runs = ExpFormRuns();
  for (int k = 0; k < 60; ++k) {
    ASSERT_EQ(VarAssignInt(P("K"), static_cast<int16_t>(k % 9)), kStatusOk);
    expected += letters.substr(k % 9, 2);
    const uint16_t mark = TmpMark(kTmpCurrent);
    ASSERT_EQ(ExpEvaluate(P("L$=L$+FN$MIDS('abcdefghij';K+1;2)")), kExpString) << k;
    EXPECT_EQ(S(TmpTop()), expected) << k;
    TmpMark(mark);
    EXPECT_EQ(ExpEvalInt(P("FN#SLEN(L$)")), static_cast<int16_t>(expected.size())) << k;
  }
  EXPECT_GT(ExpFormRuns(), runs);
  const uint16_t mark = TmpMark(kTmpCurrent);
  ASSERT_EQ(VarPush(P("L$")), kStatusOk);
  EXPECT_EQ(S(TmpTop()), expected);
  TmpMark(mark);
}

// A form follows the scale in force: its number literals are read again when _PRECIS moves.
TEST_F(ExpFormTest, AFormFollowsTheScaleInForce) {
  ASSERT_EQ(ExpExecStmt(P("A$='Hola'")), kStatusOk);
  const char* text = "FN#SLEN(A$)+2.55";
  VarSysSet(kSysPrecis, 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(S(ExpEvalStr(P(text))), "6.55") << i;
  VarSysSet(kSysPrecis, 1);
  EXPECT_EQ(S(ExpEvalStr(P(text))), "6.6");
  VarSysSet(kSysPrecis, 0);
  EXPECT_EQ(S(ExpEvalStr(P(text))), "7");
}

// A target first named after its form was made (the store was made anew) is made the usual way,
// with the value it would get.
TEST_F(ExpFormTest, ATargetNotYetDefinedIsMadeTheUsualWay) {
  const struct {
    const char* text;
    const char* name;
    const char* value;
  } rows[] = {{"X$=X$+A$+'y'", "X$", "Holay"}, {"X$=A$+'y'", "X$", "Holay"}, {"X=FN#SLEN(A$)", "X", "4"}};
  for (const auto& r : rows) {
    Reset();
    ASSERT_EQ(ExpExecStmt(P("A$='Hola'")), kStatusOk);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ExpExecStmt(P(r.text)), kStatusOk) << r.text;
    Reset();
    ASSERT_EQ(ExpExecStmt(P("A$='Hola'")), kStatusOk);
    ASSERT_EQ(VarFind(P(r.name)).index, kVarNoIndex) << r.text;
    EXPECT_EQ(S(ExpEvalStr(P(r.text))), r.value) << r.text;
    EXPECT_EQ(S(ExpEvalStr(P(r.name))), r.value) << r.text;
    // Defined now, the form takes it.
    const uint64_t runs = ExpFormRuns();
    EXPECT_EQ(ExpExecStmt(P(r.text)), kStatusOk) << r.text;
    EXPECT_EQ(ExpFormRuns(), runs + 1) << r.text;
  }
}

// A stand-in for the record layer's key reader: file 3 holds a record whose key is
// "20260705B", the old one "20260630A"; any other file is no file.
StrPair FakeKeyText(uint16_t file, int16_t /*key*/, uint16_t part, uint16_t segments) {
  if (file != 3) return StrMake(nullptr, kStatusBadFileNumber);
  std::string value = part == 2 ? "20260630A" : "20260705B";
  if (segments != 0 && segments < value.size()) value.resize(segments);
  return TmpPush(P(value));
}

// The current record's key, as a report's break condition reads it: with or without the record
// layer, the compiled form answers as the usual way does, and reads the key as it is now.
TEST_F(ExpFormTest, KeyReadsAnswerAsTheTokenByTokenEvaluation) {
  const FnKeyTextFn savedDoor = gCoreDoors.fnRecord.keyText;
  const struct {
    const char* text;
    bool door;
    bool compiled;
  } cases[] = {
      {"(KEY$(3)>'20260705~')", true, true},
      {"(KEY$(3)>'2026070~')", true, true},
      {"KEY$(3)+'|'", true, true},
      {"KEY$(3;;2)", true, true},
      {"KEY$(3;;;4)", true, true},
      {"FN$MIDS(KEY$(3);5;2)", true, true},
      {"KEY$()", true, true},
      {"KEY$(7)", true, false},
      {"KEY$(3;'x')", true, false},
      {"(KEY$(3)>'2026~')", false, false},
      {"KEY$()", false, false},
  };
  for (const auto& c : cases) {
    gCoreDoors.fnRecord.keyText = c.door ? &FakeKeyText : nullptr;
    const std::string at = std::string(c.door ? "door " : "none ") + c.text;
    bool tokenByTokenCompiled = false;
    bool compiled = false;
    const Outcome old = Run(2, c.text, false, &tokenByTokenCompiled);
    const Outcome now = Run(2, c.text, true, &compiled);
    EXPECT_FALSE(tokenByTokenCompiled) << at;
    EXPECT_EQ(compiled, c.compiled) << at;
    EXPECT_EQ(now.status, old.status) << at;
    EXPECT_EQ(now.left, old.left) << at;
    EXPECT_EQ(now.value, old.value) << at;
    EXPECT_EQ(now.error, old.error) << at;
    EXPECT_EQ(now.incidents, old.incidents) << at;
    EXPECT_EQ(now.args, old.args) << at;
  }
  // The key is read anew each time: the record moving on between evaluations is seen.
  static int record = 0;
  gCoreDoors.fnRecord.keyText = [](uint16_t, int16_t, uint16_t, uint16_t) { return TmpPush(P(std::to_string(record))); };
  const uint64_t runs = ExpFormRuns();
  for (record = 0; record < 4; ++record) {
    EXPECT_EQ(ExpEvalInt(P("(KEY$(3)>'1~')")), record >= 2 ? 1 : 0) << record;
    EXPECT_EQ(S(ExpEvalStr(P("KEY$(3)+'|'"))), std::to_string(record) + "|") << record;
  }
  EXPECT_GE(ExpFormRuns(), runs + 6);
  gCoreDoors.fnRecord.keyText = savedDoor;
}

// TZ: a stand-in for the built-ins' handler that answers "Z" for every call.
Status FakeBuiltins(const ExpLexState& /*call*/, const FnArgKinds& /*kinds*/) { return StrStatus(TmpPush(P("Z"))); }

// A built-in worked out by a form is the installed handler's: with another handler in its place
// the call goes to that one.
TEST_F(ExpFormTest, CallsGoToTheHandlerInstalledNow) {
  for (const char* text : {"FN$MIDS('abc';2;1)", "FN$TRIM(' a ')", "'<'+FN$MIDS('abc';2;1)"}) {
    for (int i = 0; i < 2; ++i) ExpExecStmt(P(text));
    gCoreDoors.fnBuiltinCall = &FakeBuiltins;
    std::string z = S(ExpEvalStr(P(text)));
    FnBuiltinsInstall();
    EXPECT_EQ(z.back(), 'Z') << text;
  }
}

// Errors -------------------------------------------------------------------------------------

// A numeric form keeps its variables' places across the end of a scope (VarRestore), which
// cuts the scope's own variables and leaves the others where they lay. Whichever way the
// variable assigned comes out of it, the form's next runs read and assign it as the same text
// evaluated token by token: a name the scope made and that is put back later without a value
// (it reads 0), and a name made before the scope whose element only the scope made, and cut.
TEST_F(ExpTest, ANumericFormAnswersAsTheTextAfterAScopeCutItsVariable) {
  const struct {
    const char* name;
    bool namedBefore;  // the name exists before the scope, its element does not
  } cases[] = {{"CUT#", false}, {"CUT", false}, {"CUT#", true}, {"CUT", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.namedBefore ? " named before the scope" : " put back"));
    Reset();
    ExpKeptClear();
    ASSERT_EQ(ExpExecStmt(P("BASE#=1")), kStatusOk);
    if (c.namedBefore) {
      ASSERT_NE(VarAdd(P(c.name)).index, kVarNoIndex);
    }
    const VarScope scope = VarSnapshot();
    ASSERT_EQ(ExpExecStmt(P(std::string(c.name) + "=5")), kStatusOk);
    const std::string text = std::string(c.name) + "=" + c.name + "+2+BASE#";
    const uint16_t mark = TmpMark(kTmpCurrent);
    ExpEvaluate(P(text));
    TmpMark(mark);
    ExpNumFormRef form = ExpNumCompile(ExpKeptFind(P(text)));
    ASSERT_NE(form, nullptr);
    int64_t value = 0;
    ASSERT_TRUE(ExpNumRun(*form, &value));  // 11, with its places kept
    ASSERT_EQ(VarRestore(scope), kStatusOk);
    EXPECT_EQ(VarFind(P(c.name)).index != kVarNoIndex, c.namedBefore);
    if (!c.namedBefore) {
      ASSERT_NE(VarAdd(P(c.name)).index, kVarNoIndex);
    }
    for (const int16_t want : {3, 6}) {
      EXPECT_TRUE(ExpNumRun(*form, &value));
      EXPECT_EQ(value, want * VarPrecisScale());
      ExpFormsEnable(false);
      EXPECT_EQ(ExpEvalInt(P(c.name)), want);
      EXPECT_EQ(ExpEvalInt(P("BASE#")), 1);
      ExpFormsEnable(true);
      TmpMark(mark);
    }
  }
}

TEST_F(ExpTest, SyntaxErrorIsRecordedUnderTheExpressionModuleWithTheFailingText) {
  ErrSet(2, 0, 0, ErrIncidentNote(0, kStrEmpty, false));
  EXPECT_EQ(ExpEvaluate(P("A=1;B=A+")), kStatusSyntaxError);
  EXPECT_EQ(ErrGet(), (static_cast<uint32_t>(kModExpExec) << 16) | kStatusSyntaxError);
  std::string incidents = S(DynStrGet(kSlotRuntime, kRtIncidents));
  EXPECT_NE(incidents.find("B=A+"), std::string::npos) << incidents;
  EXPECT_EQ(incidents.find("A=1"), std::string::npos) << incidents;
  // The statements before the failing one ran.
  EXPECT_EQ(ExpEvalInt(P("A")), 1);
  std::string full = S(ErrFullText(kErrRecorded));
  EXPECT_NE(full.find("SINTAXERROR(ExpExec): "), std::string::npos) << full;
}

TEST_F(ExpTest, BlankErrorNotesTheTextFromTheBlankAndRunsNothing) {
  ErrSet(2, 0, 0, ErrIncidentNote(0, kStrEmpty, false));
  EXPECT_EQ(ExpEvaluate(P("A=5;B=A C")), kStatusSyntaxError);
  EXPECT_EQ(S(DynStrGet(kSlotRuntime, kRtIncidents)), " C");
  EXPECT_EQ(ExpEvalInt(P("A")), 0);
}

TEST_F(ExpTest, UnbalancedParenthesesGive129WithTheText) {
  ErrSet(2, 0, 0, ErrIncidentNote(0, kStrEmpty, false));
  EXPECT_EQ(ExpEvaluate(P("TSUM(1;(2)")), kStatusLoopFailure);
  EXPECT_EQ(S(DynStrGet(kSlotRuntime, kRtIncidents)), "TSUM(1;(2)");
  EXPECT_EQ(ErrGet() & 0xFFFF, kStatusLoopFailure);
}

TEST_F(ExpTest, MissingBuiltinNamesTheFunction) {
  ErrSet(2, 0, 0, ErrIncidentNote(0, kStrEmpty, false));
  EXPECT_EQ(ExpEvaluate(P("1+FN$MIDS('ab';1)")), kStatusFeatureRemoved);
  std::string incidents = S(DynStrGet(kSlotRuntime, kRtIncidents));
  EXPECT_NE(incidents.find("FN$MIDS()"), std::string::npos) << incidents;
}

TEST_F(ExpTest, FailingCallInsideAnArgumentKeepsTheArgumentStackBalanced) {
  // An argument stack that already holds entries of an outer caller keeps them.
  ASSERT_EQ(DynStrPush(kSlotArgs, P("outer")), kStatusOk);
  EXPECT_EQ(ExpEvaluate(P("TSUM(1;TSUM(2;'x');3)")), kStatusIncompatibleTypes);
  EXPECT_EQ(DynStrCount(kSlotArgs), 1);
  EXPECT_EQ(S(DynStrTop(kSlotArgs)), "outer");
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(ExpEvaluate(P("TFIRST(4;5;6;TSUM(1;2))")), kExpNumber);
  EXPECT_EQ(NumText(TmpTopNumber()), "4");
  TmpMark(mark);
  EXPECT_EQ(DynStrCount(kSlotArgs), 1);
}

// TFLOOD(n): evaluates more distinct texts than are kept, so the store of kept texts is let go
// while the calling expression is still being evaluated; answers n.
Status NativeFlood(const FnArgKinds& kinds) {
  int16_t n = 0;
  if (Status st = FnArgInt(1, kinds, 0, &n); st != kStatusOk) return st;
  for (size_t i = 0; i < kExpKeptTexts + 10; ++i) {
    const std::string text = "F#=" + std::to_string(i) + "+1";
    if (Status st = ExpExecStmt(P(text)); st != kStatusOk) return st;
  }
  return ExpPushInt(n);
}

// The expression being evaluated (and the argument list inside it) keeps its own lexed form
// however many other texts are evaluated meanwhile, and so does the next run of the same text.
TEST_F(ExpTest, AnExpressionOutlivesTheKeptTextsBeingLetGo) {
  ASSERT_EQ(FnRegister(P("TFLOOD"), &NativeFlood), kStatusOk);
  const char* text = "R#=TSUM(TFLOOD(2);3)*10+TFLOOD(1)";
  for (int run = 0; run < 2; ++run) {
    uint16_t mark = TmpMark(kTmpCurrent);
    EXPECT_EQ(ExpEvaluate(P(text)), kExpNumber) << run;
    EXPECT_EQ(NumText(TmpTopNumber()), "51") << run;
    TmpMark(mark);
  }
  EXPECT_EQ(ExpEvalInt(P("F#")), static_cast<int16_t>(kExpKeptTexts + 10));
}

TEST_F(ExpTest, NestingIsBoundedInsteadOfExhaustingTheMachineStack) {
  auto nested = [](int levels, const std::string& open, const std::string& inner) {
    std::string t;
    for (int i = 0; i < levels; ++i) t += open;
    t += inner;
    for (int i = 0; i < levels; ++i) t += ")";
    return t;
  };
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(ExpEvaluate(P(nested(60, "TSUM(", "1"))), kExpNumber);
  EXPECT_EQ(TmpTopNumber(), 100);
  TmpMark(mark);
  EXPECT_EQ(ExpEvaluate(P(nested(60, "(", "2"))), kExpNumber);
  TmpMark(mark);
  EXPECT_EQ(ExpEvaluate(P(nested(5000, "TSUM(", "1"))), kStatusBadExpression);
  EXPECT_EQ(ExpEvaluate(P("1" + std::string(20000, '-') + "2")), kStatusBadExpression);
  EXPECT_EQ(TmpMark(kTmpCurrent), mark);
  EXPECT_EQ(DynStrCount(kSlotArgs), 0);
  // Afterwards evaluation works as before.
  EXPECT_EQ(ExpEvalInt(P("1---2")), -1);
}

// Evaluation entry points ---------------------------------------------------------------------

// CALL's entry and file: a string expression gives its value, anything else stands as written.
TEST_F(ExpTest, EvalIfStrTakesNamesAsWrittenAndStringsByValue) {
  ASSERT_EQ(ExpExecStmt(P("N$='otra';entry_2=5")), kStatusOk);
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"N$", "otra"},              {"N$+'.prc'", "otra.prc"}, {"'lib'", "lib"},
      {"entry_2", "entry_2"},      {"lib.prc", "lib.prc"},    {"", ""},
      {"A1", "A1"},                {"(N$)", "(N$)"},
  };
  for (const auto& c : cases) {
    uint16_t mark = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(ExpEvalIfStr(P(c.text))), c.result) << c.text;
    TmpMark(mark);
  }
}

TEST_F(ExpTest, ConditionsAndConversions) {
  EXPECT_EQ(ExpEvalCond(P("")), 1);
  EXPECT_EQ(ExpEvalCond(P("1+1==2")), 1);
  EXPECT_EQ(ExpEvalCond(P("0.01")), 1);
  EXPECT_EQ(ExpEvalCond(P("2<1")), 0);
  EXPECT_EQ(ExpEvalCond(P("'x'")), 0);
  EXPECT_EQ(ExpEvalCond(P("1+")), kStatusSyntaxError);
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(ExpEvalInt(P("7/2")), 4);
  EXPECT_EQ(ExpEvalInt(P("-7/2")), -4);
  EXPECT_EQ(ExpEvalInt(P("'9'")), 0);
  EXPECT_EQ(ExpEvalInt(P("1+")), 0);
  EXPECT_EQ(ExpEvalInt(P("70000")), 0);
  EXPECT_EQ(ExpEvalNum(P("1.25")), 125);
  EXPECT_EQ(ExpEvalNum(P("'1.25'")), 0);
  EXPECT_EQ(S(ExpEvalStr(P("1/4"))), ".25");
  EXPECT_EQ(S(ExpEvalStr(P("1-1"))), "");
  EXPECT_EQ(S(ExpEvalStr(P("'a'+'b'"))), "ab");
  StrPair failed = ExpEvalStr(P("'a'-'b'"));
  EXPECT_TRUE(StrIsStatus(failed));
  EXPECT_EQ(StrStatus(failed), kStatusSyntaxError);
  EXPECT_EQ(S(ExpEvalIfStr(P("'a'+'b'"))), "ab");
  EXPECT_EQ(S(ExpEvalIfStr(P("1+2"))), "1+2");
  TmpMark(mark);
  EXPECT_EQ(ExpExecStmt(P("Q=4;R=Q*2")), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("R")), 8);
  EXPECT_EQ(ExpExecStmt(P("Q$=1")), kStatusIncompatibleTypes);
  EXPECT_EQ(ExpProgEval(P("Z=12")), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("Z")), 12);
  // Nothing is left behind by the scalar entry points.
  EXPECT_EQ(TmpMark(kTmpCurrent), mark);
}

TEST_F(ExpTest, IsStringLooksAtTheFirstTokenAndItsOperator) {
  EXPECT_EQ(ExpIsString(P("'a'")), 1);
  EXPECT_EQ(ExpIsString(P("A$+'x'")), 1);
  EXPECT_EQ(ExpIsString(P("A$='x'")), 1);
  EXPECT_EQ(ExpIsString(P("A$=='x'")), 0);
  EXPECT_EQ(ExpIsString(P("A+1")), 0);
  EXPECT_EQ(ExpIsString(P("TCAT$('a';'b')")), 1);
  EXPECT_EQ(ExpIsString(P("NOMBRE{cli}")), 1);
  EXPECT_EQ(ExpIsString(P("SALDO{cli}")), 0);
}

TEST_F(ExpTest, MacrosReadTheLastAcceptValues) {
  // Without the built-ins the expansion shows in the call it makes.
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(ExpMacroExpand(P("_ACCEPT#(IMPORTE)+1"))),
            "FN#VALN(FN$TRIM(FN$PARM(_$(.envvar;.dialog);IMPORTE);'FIT'))+1");
  EXPECT_EQ(S(ExpMacroExpand(P("_ACCEPT$(A)+_ACCEPT$(B)"))),
            "FN$TRIM(FN$PARM(_$(.envvar;.dialog);A);'FIT')+FN$TRIM(FN$PARM(_$(.envvar;.dialog);B);'FIT')");
  EXPECT_EQ(S(ExpMacroExpand(P("'_ACCEPT#(X)'"))), "'_ACCEPT#(X)'");
  TmpMark(mark);
}

// Lexer -----------------------------------------------------------------------------------------

TEST_F(ExpTest, TokensCarryKindOperatorAndPrecedence) {
  struct Tok {
    const char* text;
    uint16_t kind;
    uint16_t op;
    uint16_t prec;
  };
  const Tok toks[] = {
      {"A+1", 2, kExpOpAdd, 3},        {"A$*1", 3, kExpOpMul, 4},   {"A#|1", 6, kExpOpBitOr, 5},
      {"'x'==1", 1, kExpOpEq, 2},      {"1>=2", 0, kExpOpGe, 2},    {"A=1", 2, kExpOpAssign, 0},
      {"1&&2", 0, kExpOpAnd, 1},       {"1@@2", 0, kExpOpDisjoint, 1}, {"1@2", 0, kExpOpBitOrAt, 1},
      {"1\xF7" "2", 0, kExpOpLessPercent, 4}, {"X(1)-2", 18, kExpOpSub, 3}, {"X$(1)", 19, 0, 0},
      {"TSUM(1)<>2", 34, kExpOpNe, 2}, {"TCAT$(1)", 35, 0, 0},      {"(1)", 64, 0, 0},
      {"NOMBRE{cli}", 9, 0, 0},        {"SALDO{cli}", 8, 0, 0},     {"1;2", 0, 0, 0},
      {"1=>2", 0, 0, 0},               {"a'$'", 1, 0, 0},           {"_#(1)", 38, 0, 0},
  };
  for (const Tok& t : toks) {
    uint16_t mark = TmpMark(kTmpCurrent);
    ExpLexState s = ExpLexFirst(P(t.text));
    EXPECT_EQ(s.status, kStatusOk) << t.text;
    EXPECT_EQ(s.kind, t.kind) << t.text;
    EXPECT_EQ(s.op, t.op) << t.text;
    EXPECT_EQ(s.prec, t.prec) << t.text;
    TmpMark(mark);
  }
  uint16_t mark = TmpMark(kTmpCurrent);
  ExpLexState s = ExpLexFirst(P("TSUM(1;(2))*3"));
  EXPECT_EQ(S(ExpTokenText(s)), "TSUM");
  EXPECT_EQ(S(ExpArgsText(s)), "1;(2)");
  EXPECT_EQ(s.fnCode, FnCode(P("TSUM")));
  s = ExpLexNext(s);
  EXPECT_EQ(S(ExpTokenText(s)), "3");
  EXPECT_EQ(s.next, s.length);
  TmpMark(mark);
}

// Every operator text the lexer can meet (an operator character, with a second one from
// "=><&@|" joined to it) gets its place in the operator list, 0 when it is none of them, in
// plain texts and in kept ones lexed inside an argument list.
TEST_F(ExpTest, EveryOperatorTextGetsItsPlaceInTheList) {
  const std::string first = "*/!%\xF7+-:=><&@|";
  const std::string second = "=><&@|";
  for (char a : first) {
    for (int b = -1; b < static_cast<int>(second.size()); ++b) {
      std::string op(1, a);
      if (b >= 0) op.push_back(second[b]);
      uint16_t place = StrListFind(P(kExpOperators), P(op), ',');
      uint16_t mark = TmpMark(kTmpCurrent);
      const std::string text = "A" + op + "B";
      ExpLexState s = ExpLexFirst(P(text));
      EXPECT_EQ(s.op, place) << text;
      EXPECT_EQ(s.prec, kExpOpPrec[place]) << text;
      TmpMark(mark);
    }
  }
}

TEST_F(ExpTest, EverySymbolicConstantHasTheValueAtItsPlace) {
  StrPair names = P(
      "envron,lang,cmdline,apname,apdesc,langmodule,docpath,docroot,helppath,funclist,butlabels,"
      "maskparms,datem,datey,envvar,maincond,pdfhead,dialog,aux,scrbuf,fsel,wret,fnparm,usrfil,"
      "fileln,usrfif,top,next,previous,bottom,noprint,iscgi");
  const int16_t values[] = {0,  0,  1,  2,  3,  4,  5,  5,  7,  8,  9,    10,    100,   10000, 9,  1,
                            3,  7,  31, 32, 33, 34, 35, 36, 37, 38, 36,   16,    20,    32,    8192, 16384};
  ASSERT_EQ(StrListCount(names, ','), std::size(values));
  for (uint16_t n = 1; n <= std::size(values); ++n) {
    const std::string text = "." + S(StrListItem(names, ',', n)) + "*1";
    EXPECT_EQ(ExpEvalNum(P(text)), values[n - 1] * 100) << text;
  }
  // Names are compared exactly; after the dot, a name that is none of them is read as a number.
  EXPECT_EQ(ExpEvaluate(P(".Top")), kStatusSyntaxError);
  EXPECT_EQ(ExpEvalNum(P(".5")), 50);
}

TEST_F(ExpTest, SkipArgsAndFirstOperand) {
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair list = P("A+1;F(2,3);'x;y',B");
  EXPECT_EQ(S(ExpSkipArgs(list, 1)), "A+1");
  EXPECT_EQ(S(ExpSkipArgs(list, 2)), "F(2,3)");
  EXPECT_EQ(S(ExpSkipArgs(list, 3)), "'x;y'");
  EXPECT_EQ(S(ExpSkipArgs(list, 4)), "B");
  EXPECT_EQ(S(ExpSkipArgs(list, 5)), "");
  EXPECT_EQ(S(ExpSkipArgs(P("1;"), 2)), "");
  StrPair text = P("ABC+DEF*2");
  EXPECT_EQ(S(ExpFirstOperand(text, 0)), "ABC+");
  EXPECT_EQ(S(ExpFirstOperand(text, 4)), "DEF*");
  EXPECT_EQ(S(ExpFirstOperand(text, 8)), "2");
  EXPECT_EQ(S(ExpFirstOperand(P("F(1;2)>=3"), 0)), "F(1;2)>=");
  TmpMark(mark);
}

// Values and texts ----------------------------------------------------------------------------------

TEST_F(ExpTest, PushersFollowTheKinds) {
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(ExpPushInt(-3), kStatusOk);
  EXPECT_EQ(TmpTopNumber(), -300);
  EXPECT_EQ(ExpPushInt64(4000000000LL), kStatusOk);
  EXPECT_EQ(TmpTopNumber(), 400000000000LL);
  EXPECT_EQ(ExpPushNum(5), kStatusOk);
  EXPECT_EQ(TmpTopNumber(), 5);
  EXPECT_EQ(ExpPushNumText(P("1.5D1")), kStatusOk);
  EXPECT_EQ(TmpTopNumber(), 1500);
  EXPECT_EQ(ExpPushIntText(P("12.9")), kStatusOk);
  EXPECT_EQ(TmpTopNumber(), 1200);
  EXPECT_EQ(ExpPushKind(kVarKindInt, P("SI")), kStatusOk);
  EXPECT_EQ(TmpTopNumber(), 100);
  EXPECT_EQ(ExpPushKind(kVarKindStr, P("t")), kStatusOk);
  EXPECT_EQ(S(TmpTop()), "t");
  EXPECT_EQ(ExpPushKind(kVarKindNum, P("2.25")), kStatusOk);
  EXPECT_EQ(TmpTopNumber(), 225);
  EXPECT_EQ(ExpPushKind(kVarKindArray, P("1")), kStatusSyntaxError);
  EXPECT_EQ(ExpPushInt64(INT64_MAX / 10), kStatusExpCalcError);
  TmpMark(mark);
}

TEST_F(ExpTest, AssignTextQuotesStringValues) {
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(ExpAssignText(P("A$"), P("x"))), "A$='x'");
  EXPECT_EQ(S(ExpAssignText(P("A$"), P("it's"))), "A$=\"it's\"");
  EXPECT_EQ(S(ExpAssignText(P("A$"), P(""))), "A$=''");
  EXPECT_EQ(S(ExpAssignText(P("N"), P(""))), "N=0");
  EXPECT_EQ(S(ExpAssignText(P("N#"), P("1.5"))), "N#=1.5");
  EXPECT_EQ(S(ExpAssignText(P("X(1,2)"), P("3"))), "X(1,2)=3");
  StrPair both = ExpAssignText(P("A$"), P("a'b\"c"));
  EXPECT_TRUE(StrIsStatus(both));
  EXPECT_EQ(StrStatus(both), kStatusDataError);
  EXPECT_EQ(StrStatus(ExpAssignText(P(""), P("1"))), kStatusDataError);
  TmpMark(mark);
}

TEST_F(ExpTest, VarAssignTextReadsLocaleInputAndElements) {
  EXPECT_EQ(VarAssignText(P("IMP#"), P(" 1234.565 "), 0), kStatusOk);
  EXPECT_EQ(ExpEvalNum(P("IMP#")), 123457);
  EXPECT_EQ(VarAssignText(P("IMP#"), P("abc"), 0), kStatusOk);
  EXPECT_EQ(ExpEvalNum(P("IMP#")), 0);
  EXPECT_EQ(VarAssignText(P("NAME$"), P("  pad "), 0), kStatusOk);
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(ExpEvalStr(P("NAME$"))), "  pad ");
  TmpMark(mark);
  EXPECT_EQ(VarAssignText(P("K"), P("7"), 1), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("K")), 7);
  ASSERT_EQ(ExpEvaluate(P("M(3,3)")), kExpNumber);
  TmpMark(mark);
  EXPECT_EQ(VarAssignText(P("M(1,1+1)"), P("5"), 1), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("M(1,2)")), 5);
  EXPECT_EQ(VarAssignText(P("1"), P("5"), 1), kStatusIncompatibleTypes);
  EXPECT_EQ(VarAssignText(P("'x'"), P("5"), 1), kStatusIncompatibleTypes);
  EXPECT_EQ(VarAssignText(P("TSUM(1)"), P("5"), 1), kStatusIncompatibleTypes);
  EXPECT_EQ(VarAssignText(P("_#(2)"), P("9"), 1), kStatusOk);
  VarElem elem{};
  ASSERT_EQ(VarArrayElement(P("_#("), 2, &elem), kStatusOk);
  int64_t stored = 0;
  std::memcpy(&stored, elem.ptr, 8);
  EXPECT_EQ(stored, 900);
}

// Hook calls and condition terms ----------------------------------------------------------------

std::string gHookText;
Status TextHook(StrPair text) {
  gHookText = S(text);
  return 7;
}
Status KeyHook(uint16_t) { return 0; }

TEST_F(ExpTest, HookCallReachesOnlyTextHandlers) {
  EXPECT_EQ(HookTextInstall(&TextHook, 12), 12);
  EXPECT_EQ(ExpHookCall(P("12:Registry FACT")), 7);
  EXPECT_EQ(gHookText, "Registry FACT");
  EXPECT_EQ(ExpHookCall(P("13:x")), kStatusOk);  // an empty slot
  HookInstall(&KeyHook, 13);
  EXPECT_EQ(ExpHookCall(P("13:x")), kStatusDataError);
  // A slot taken over by a handler of another shape is no longer called with a text.
  HookInstall(&KeyHook, 12);
  EXPECT_EQ(ExpHookCall(P("12:y")), kStatusDataError);
  EXPECT_EQ(gHookText, "Registry FACT");
  EXPECT_EQ(ExpHookCall(P("12")), kStatusSyntaxError);
  EXPECT_EQ(HookTextInstall(&TextHook, 25), kHookRefused);
  HookInstall(nullptr, 12);
  HookInstall(nullptr, 13);
}

TEST_F(ExpTest, CompareTermsKeepTypedValuesLiteral) {
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(ExpCompareTerm(P("CTA{co}"), 1, P("4300"), 'A')), "CTA{co}=='4300'");
  EXPECT_EQ(S(ExpCompareTerm(P("IMP{co}"), 3, P("12.5"), '2')), "IMP{co}>=12.5");
  EXPECT_EQ(S(ExpCompareTerm(P("IMP{co}"), 6, P("-3"), 'N')), "IMP{co}<>-3");
  EXPECT_EQ(S(ExpCompareTerm(P("CTA{co}"), 1, P(""), 'A')), "");
  // Typed quotes and expression text stay inside one literal.
  EXPECT_EQ(S(ExpCompareTerm(P("CTA{co}"), 1, P("x'||1||'"), 'A')), "CTA{co}==\"x'||1||'\"");
  EXPECT_EQ(S(ExpCompareTerm(P("IMP{co}"), 2, P("1||EXEC$('x')"), 'N')), "IMP{co}>\"1||EXEC$('x')\"");
  TmpMark(mark);
}

TEST_F(ExpTest, CompareTermsRefuseWhatCannotBeQuoted) {
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(StrStatus(ExpCompareTerm(P("CTA{co}"), 1, P("a'\"b"), 'A')), kStatusDataError);
  EXPECT_EQ(StrStatus(ExpCompareTerm(P("CTA{co}"), 7, P("1"), 'A')), kStatusDataError);
  TmpMark(mark);
}

TEST_F(ExpTest, CompareTermOfATypedQuoteEvaluatesAsTheText) {
  gFields["NOMBRE"] = "O'BRIEN";
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair term = ExpCompareTerm(P("NOMBRE{cli}"), 1, P("O'BRIEN"), 'A');
  std::string t = S(term);
  TmpMark(mark);
  EXPECT_EQ(ExpEvalCond(P(t)), 1);
  mark = TmpMark(kTmpCurrent);
  t = S(ExpCompareTerm(P("NOMBRE{cli}"), 1, P("x'||1||'"), 'A'));
  TmpMark(mark);
  EXPECT_EQ(ExpEvalCond(P(t)), 0);
}

TEST_F(ExpTest, FieldsFilterBuildsTermsForFieldsThatParse) {
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(ExpFieldsFilter(P("NOMBRE{cli},OTRO{cli},SALDO{cli}"), P("10"), P(""))),
            "NOMBRE{cli}=='10'||SALDO{cli}==10");
  EXPECT_EQ(S(ExpFieldsFilter(P("NOMBRE{cli}"), P("A"), P("M"))), "(NOMBRE{cli}>='A'&&NOMBRE{cli}<='M')");
  EXPECT_EQ(S(ExpFieldsFilter(P("NOMBRE{cli}"), P("M"), P("A"))), "NOMBRE{cli}=='M'");
  // An empty low bounds nothing: only the high side is left, and the term holds for ANA.
  StrPair upTo = ExpFieldsFilter(P("NOMBRE{cli}"), P(""), P("M"));
  EXPECT_EQ(S(upTo), "(NOMBRE{cli}<='M')");
  EXPECT_EQ(ExpEvalCond(upTo), kStatusTrue);
  TmpMark(mark);
}

TEST_F(ExpTest, FileNumberVariablesComeFromTheDictionary) {
  gCoreDoors.expDictFileName = [](uint16_t n) -> StrPair {
    static const char* names[] = {"CLIENTES", "Facturas"};
    if (n == 0 || n > 2) return kStrEmpty;
    return StrPair{names[n - 1], static_cast<uint16_t>(std::strlen(names[n - 1]))};
  };
  EXPECT_EQ(VarFileNumbersInit(), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("clientes")), 1);
  EXPECT_EQ(ExpEvalInt(P("facturas")), 2);
}

// Statement files ------------------------------------------------------------------------------

class ExpFileTest : public ExpTest {
 protected:
  void SetUp() override {
    ExpTest::SetUp();
    dir_ = fs::temp_directory_path() / ("exp_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"startup.ppn", "steps.ppn", "broken.ppn"}) {
      fs::copy_file(fs::path(VN_FIXTURES_DIR) / "exp" / name, dir_ / name);
    }
  }
  void TearDown() override {
    fs::remove_all(dir_);
    ExpTest::TearDown();
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string Str(const char* expr) {
    uint16_t mark = TmpMark(kTmpCurrent);
    std::string s = S(ExpEvalStr(P(expr)));
    TmpMark(mark);
    return s;
  }
  fs::path dir_;
};

TEST_F(ExpFileTest, RunFileReadsEveryLineAsAStatement) {
  EXPECT_EQ(ExpRunFile(P(Path("steps.ppn")), 0), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("B")), 2);
  EXPECT_EQ(Str("C$"), "x;y");
  EXPECT_EQ(ExpRunFile(P(Path("startup.ppn")), kExpRunMustExist), kStatusOk);
  EXPECT_EQ(Str("EMPRESA$"), "OTRA");
  EXPECT_EQ(ExpEvalInt(P("EJER")), 2024);
  EXPECT_EQ(Str("TASA#"), "21.5");
  EXPECT_EQ(Str("NOTA$"), "it's");
}

TEST_F(ExpFileTest, RunFileFindsNamesInTheDefaultFoldersAndExpandsNames) {
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P("/nonexistent," + dir_.string())), kStatusOk);
  EXPECT_EQ(ExpRunFile(P("steps.ppn"), kExpRunMustExist), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("B")), 2);
  ::setenv("VN_EXP_TEST_DIR", dir_.c_str(), 1);
  EXPECT_EQ(ExpRunFile(P("%VN_EXP_TEST_DIR%/startup.ppn"), kExpRunMustExist), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("EJER")), 2024);
}

TEST_F(ExpFileTest, RunFileSkipsAByteOrderMark) {
  std::ofstream(Path("marked.ppn"), std::ios::binary) << "\xEF\xBB\xBF" "MARCA=7\r\nOTRA$='si'\r\n";
  EXPECT_EQ(ExpRunFile(P(Path("marked.ppn")), kExpRunMustExist), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("MARCA")), 7);
  EXPECT_EQ(Str("OTRA$"), "si");
}

TEST_F(ExpFileTest, MissingFileIs164OnlyWhenAsked) {
  ErrSet(2, 0, 0, ErrIncidentNote(0, kStrEmpty, false));
  EXPECT_EQ(ExpRunFile(P(Path("none.ppn")), 0), kStatusOk);
  EXPECT_EQ(ExpRunFile(P(Path("none.ppn")), kExpRunMustExist), kStatusFileNotFound);
  EXPECT_NE(S(DynStrGet(kSlotRuntime, kRtIncidents)).find("none.ppn"), std::string::npos);
  std::ofstream(Path("empty.ppn")).close();
  EXPECT_EQ(ExpRunFile(P(Path("empty.ppn")), kExpRunMustExist), kStatusFileNotFound);
}

TEST_F(ExpFileTest, RunFileStopsAtAnError) {
  EXPECT_EQ(ExpRunFile(P(Path("broken.ppn")), 0), kStatusSyntaxError);
  EXPECT_EQ(ExpEvalInt(P("A")), 0);  // the blank is found before anything runs
  EXPECT_EQ(ExpEvalInt(P("C")), 0);
}

TEST_F(ExpFileTest, SaveVarsPutsListedValuesFirstAndKeepsTheFirstOfEachTarget) {
  ASSERT_EQ(ExpExecStmt(P("EJER=2025;TASA#=0")), kStatusOk);
  ASSERT_EQ(ExpExecStmt(P("NUEVO$=\"it's\"")), kStatusOk);
  ASSERT_EQ(ExpSaveVars(P(Path("startup.ppn")), P("EJER, NUEVO$,TASA#,EJER")), kStatusOk);
  EXPECT_EQ(Read(Path("startup.ppn")),
            "EJER=2025;NUEVO$=\"it's\";TASA#=0;EMPRESA$='DEMO';NOTA$=\"it's\"\r\n");
  // The file ran again: the first EMPRESA$ of the old file is the one kept.
  EXPECT_EQ(Str("EMPRESA$"), "DEMO");
  EXPECT_EQ(ExpEvalInt(P("EJER")), 2025);
  // Saving again changes nothing.
  ASSERT_EQ(ExpSaveVars(P(Path("startup.ppn")), P("EJER")), kStatusOk);
  EXPECT_EQ(Read(Path("startup.ppn")),
            "EJER=2025;NUEVO$=\"it's\";TASA#=0;EMPRESA$='DEMO';NOTA$=\"it's\"\r\n");
}

TEST_F(ExpFileTest, SaveVarsCreatesAMissingFile) {
  ASSERT_EQ(ExpExecStmt(P("K=3;K$='a;b'")), kStatusOk);
  ASSERT_EQ(ExpSaveVars(P(Path("new.ppn")), P("K,K$")), kStatusOk);
  EXPECT_EQ(Read(Path("new.ppn")), "K=3;K$='a;b'\r\n");
  ASSERT_EQ(ExpExecStmt(P("K=0;K$=''")), kStatusOk);
  ASSERT_EQ(ExpRunFile(P(Path("new.ppn")), kExpRunMustExist), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("K")), 3);
  EXPECT_EQ(Str("K$"), "a;b");
}

TEST_F(ExpFileTest, AFileThatCannotBeReadWholeIsNeitherRewrittenNorSkipped) {
  std::string big;
  while (big.size() <= 70000) big += "A=1\r\n";
  { std::ofstream(Path("big.ppn"), std::ios::binary) << big; }
  ASSERT_EQ(ExpExecStmt(P("K=3")), kStatusOk);
  EXPECT_EQ(ExpSaveVars(P(Path("big.ppn")), P("K")), kStatusOutOfMemory);
  EXPECT_EQ(Read(Path("big.ppn")), big);
  // Running it is refused as loudly, also where a missing file would be passed over.
  EXPECT_EQ(ExpRunFile(P(Path("big.ppn")), 0), kStatusOutOfMemory);
}

TEST_F(ExpFileTest, SaveVarsRefusesAValueThatCannotBeQuotedAndKeepsTheFile) {
  std::string before = Read(Path("startup.ppn"));
  ASSERT_EQ(ExpExecStmt(P("BAD$=\"a'\"+'\"b'")), kStatusOk);
  EXPECT_EQ(Str("BAD$"), "a'\"b");
  EXPECT_EQ(ExpSaveVars(P(Path("startup.ppn")), P("EJER,BAD$")), kStatusDataError);
  EXPECT_EQ(Read(Path("startup.ppn")), before);
  // Nothing half-written is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace rt
