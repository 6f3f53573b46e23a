// Balance statements without a database: label parents, the passes over a definition with sums
// given by the test (hierarchy, order of first posting, the previous year at +128), the
// post-calculation's label replacement, AcBLabel's operators and description, the balance log's
// lines, the definition files and the template output with its failures.
#include "programs/accounting/acbalstmt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/testdir.h"
#include "programs/accounting/acshell.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/screens/progress.h"
#include "support/rttest.h"

namespace {

using rt::Status;
using vntest::P;
using vntest::S;

// Expected amounts are written as decimal text and converted by the runtime, so comparisons use
// its own number representation, not a plain C++ integer.
int64_t Num(const std::string& text) { return rt::NumFromText(P(text)); }

// Binary mode keeps "\r\n" as it stands, which the byte-for-byte comparisons rely on. A file that
// cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// Creates the file or replaces its whole content. The stream closes on return, so the text is on
// file before the code under test opens it.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The passes take no definition or label list as arguments. They share state with the tests: the
// definition on top of kSlotModuleParms, the posted labels in kSysStrAcumX and the amounts in the
// array "_#(".
class AcBalStmtTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    plat::HeadlessStart();
    rt::ExpInit();
    rt::FnBuiltinsInstall();
    rt::MsgTablesInstall(&ac::AcMsgTables());
    ASSERT_TRUE(rt::VarAccumEnsure(P("_#(")));
    // Makes the test's own folder the default one, so definition files and templates written to
    // dir_ are found by number or name, without a path.
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(dir_.path())), rt::kStatusOk);
    ASSERT_EQ(ac::AcStatMoveRegister(), rt::kStatusOk);
    ac::AcNativesRegister();
    // Depth and mark are taken after all installation, so TearDown drops only what the test itself
    // added.
    depth_ = rt::DynStrCount(rt::kSlotModuleParms);
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  // Goes back to the recorded mark and depth, which removes definitions a test left pushed, and
  // uninstalls the message tables before the base class tears the runtime down.
  void TearDown() override {
    rt::TmpMark(mark_);
    rt::DynStrPopTo(rt::kSlotModuleParms, depth_);
    rt::MsgProgressClose();
    rt::MsgProgressReset();
    rt::MsgTablesInstall(nullptr);
    RuntimeTest::TearDown();
  }
  // Pushes a definition text as AcBalanceDefLoad would.
  static void Define(const std::string& text) {
    ASSERT_EQ(rt::DynStrPush(rt::kSlotModuleParms, P(text)), rt::kStatusOk);
  }
  // The posted labels as a comma-separated list. A label's place in it decides its element in
  // "_#(": the first label has element 0.
  static std::string Labels() { return S(rt::VarStrGet(rt::kSysStrAcumX)); }
  // Offset 0 reads the amount of the first pass, 128 that of the previous year.
  static int64_t Value(const std::string& label, uint16_t offset) { return ac::AcLabelValue(P(label), offset); }
  // A sum source of accounts and their {passive, asset} sums; any other account sums 0.
  static ac::AcSumFn Sums(std::map<std::string, std::pair<const char*, const char*>> table) {
    // The table is captured by value because the returned function outlives this call. Only the
    // account number is looked up: item "21;1" arrives as account "21", and the dates are ignored.
    return [table](rt::StrPair account, rt::StrPair, rt::StrPair, uint16_t) {
      auto it = table.find(S(account));
      if (it == table.end()) return ac::AcBalance{0, 0, 0};
      return ac::AcBalance{Num(it->second.first), Num(it->second.second), 0};
    };
  }
  // On success the status is the kind of result, such as kExpNumber, not kStatusOk. The value is
  // also 0 when the expression fails or gives no number, so the status tells these cases apart.
  struct Call {
    Status status;
    int64_t value;
  };
  static Call Eval(const std::string& expr) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    Status st = rt::ExpEvaluate(P(expr));
    // The number has to be read before the mark is restored, since it lies on the temporary stack
    // that the restore cuts back.
    Call c{st, st == rt::kExpNumber ? vntest::TopNumber() : 0};
    rt::TmpMark(m);
    return c;
  }

  vntest::TestDir dir_;
  uint16_t depth_ = 0;
  uint16_t mark_ = 0;
};

// Parents come nearest first: A_B_C is cut at its last underscore to A_B, then to A. A name
// without an underscore has none.
TEST_F(AcBalStmtTest, ALabelsParentsAreItsNameCutAtEachUnderscore) {
  struct Case {
    const char* label;
    std::vector<std::string> parents;
  } cases[] = {
      {"A", {}},
      {"A_B", {"A"}},
      {"A_B_C", {"A_B", "A"}},
      {"ACT_FIX_MAT", {"ACT_FIX", "ACT"}},
      {"_X", {}},  // nothing before the underscore: no parent of an empty name
  };
  for (const Case& c : cases) EXPECT_EQ(ac::AcLabelParents(c.label), c.parents) << c.label;
}

TEST_F(AcBalStmtTest, DefinitionItemsGiveLabelDescriptionAndAccountList) {
  // The three items cover the quoting rules: a bare description, one whose comma lies inside
  // double quotes and so does not end it, and one in single quotes that keeps its outer blanks.
  // Blanks around the name PAS are dropped.
  auto defs = ac::AcBalanceDefParse(
      "ACT_FIX=Inmovilizado,'21;1,28;1':ACT_CUR=\"Activo, corriente\",'43;1,57;1': PAS =' Pasivo ','40;2'");
  // Ends the test on a wrong count, because the lines below index the vector.
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].name, "ACT_FIX");
  EXPECT_EQ(defs[0].description, "INMOVILIZADO") << "normalised: upper-cased when it had neither quotes nor blanks";
  EXPECT_EQ(defs[0].accounts, (std::vector<std::string>{"21;1", "28;1"}));
  EXPECT_EQ(defs[1].description, "Activo, corriente");
  EXPECT_EQ(defs[1].accounts, (std::vector<std::string>{"43;1", "57;1"}));
  EXPECT_EQ(defs[2].name, "PAS");
  EXPECT_EQ(defs[2].description, " Pasivo ");
  EXPECT_EQ(defs[2].accounts, (std::vector<std::string>{"40;2"}));
}

// Amounts go to the label and every parent; labels are listed in the order they were first
// posted; a label whose accounts sum to nothing gets no place; the second pass lands at +128.
TEST_F(AcBalStmtTest, PassesPostToLabelsAndParentsInOrderOfFirstPosting) {
  Define("ACT_FIX=Inmovilizado,'21;1,28;1':ZERO=Nada,'99;1':ACT_CUR=Corriente,'43;1,57;1':PAS=Pasivo,'40;2'");
  // Kind 1 counts the first sum less the second: ACT_FIX is (1000 - 0) + (0 - 200) = 800 and
  // ACT_CUR is (300 - 50) + (70 - 20) = 300, so their parent ACT gets 1100. Kind 2 turns the sign:
  // PAS is 110 - 10 = 100.
  auto current = Sums({{"21", {"1000", "0"}}, {"28", {"0", "200"}}, {"43", {"300", "50"}}, {"57", {"70", "20"}},
                       {"40", {"10", "110"}}});
  auto previous = Sums({{"21", {"500", "0"}}, {"40", {"0", "7"}}});
  ASSERT_EQ(ac::AcBalancePass(P("20260101"), P("20261231"), 0, 0, current), rt::kStatusOk);
  // This pass has to come second: a pass at offset 0 clears labels and amounts, while one at 128
  // adds to the list already there.
  ASSERT_EQ(ac::AcBalancePass(P("20250101"), P("20251231"), 0, 128, previous), rt::kStatusOk);
  // ACT stands before ACT_CUR because a label's parents are posted right after it, here with
  // ACT_FIX. ZERO is absent.
  EXPECT_EQ(Labels(), "ACT_FIX,ACT,ACT_CUR,PAS");
  EXPECT_EQ(Value("ACT_FIX", 0), Num("800"));
  EXPECT_EQ(Value("ACT_CUR", 0), Num("300"));
  EXPECT_EQ(Value("ACT", 0), Num("1100"));
  EXPECT_EQ(Value("PAS", 0), Num("100"));
  EXPECT_EQ(Value("ZERO", 0), 0);
  EXPECT_EQ(Value("ACT_FIX", 128), Num("500"));
  EXPECT_EQ(Value("ACT", 128), Num("500"));
  EXPECT_EQ(Value("ACT_CUR", 128), 0);
  EXPECT_EQ(Value("PAS", 128), Num("7"));
  // Element numbers: position - 1, and the previous year 128 further.
  int16_t sub = 1;
  ASSERT_EQ(rt::VarArrayGet(P("_#("), 1, &sub), rt::kStatusOk);
  EXPECT_EQ(vntest::TopNumber(), Num("1100"));
  // 129 is ACT's element 1 plus 128, its amount of the previous year.
  sub = 129;
  ASSERT_EQ(rt::VarArrayGet(P("_#("), 1, &sub), rt::kStatusOk);
  EXPECT_EQ(vntest::TopNumber(), Num("500"));

  // A new first pass starts from nothing.
  ASSERT_EQ(ac::AcBalancePass(P("20260101"), P("20261231"), 0, 0, Sums({{"40", {"0", "1"}}})), rt::kStatusOk);
  EXPECT_EQ(Labels(), "PAS");
  EXPECT_EQ(Value("PAS", 0), Num("1"));
  sub = 1;
  ASSERT_EQ(rt::VarArrayGet(P("_#("), 1, &sub), rt::kStatusOk);
  EXPECT_EQ(vntest::TopNumber(), 0) << "the old ACT element was cleared";
}

TEST_F(AcBalStmtTest, AKindOutsideOneToSixEndsThePassNamingTheItem) {
  // The valid item comes first, so the pass is already under way when it meets kind 9.
  Define("A=Uno,'21;1,28;9'");
  auto sums = Sums({{"21", {"1", "0"}}, {"28", {"1", "0"}}});
  EXPECT_EQ(ac::AcBalancePass(P("20260101"), P("20261231"), 0, 0, sums), rt::kStatusDataError);
  EXPECT_NE(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)).find("28;9"), std::string::npos);
}

TEST_F(AcBalStmtTest, ASumThatFailsEndsThePassWithItsStatus) {
  Define("A=Uno,'21;1':B=Dos,'22;1'");
  ac::AcSumFn failing = [](rt::StrPair account, rt::StrPair, rt::StrPair, uint16_t) {
    // The third field is the status of the sum; anything but 0 there ends the pass.
    return S(account) == "22" ? ac::AcBalance{0, 0, rt::kStatusSqlError} : ac::AcBalance{Num("5"), 0, 0};
  };
  EXPECT_EQ(ac::AcBalancePass(P("20260101"), P("20261231"), 0, 0, failing), rt::kStatusSqlError);
  EXPECT_EQ(Value("A", 0), Num("5")) << "labels posted before the failure keep their values";
}

// A label past the 128th would share its element with the previous year of the first label.
TEST_F(AcBalStmtTest, MoreLabelsThanTheYearHasElementsAreRefused) {
  std::string def;
  // Every label sums account 21 to 1, so each one needs a place, and no name has an underscore, so
  // no parent takes one. L129 would get element 128, which is L1's element 0 plus 128.
  for (int n = 1; n <= 129; ++n) def += (n > 1 ? ":" : "") + ("L" + std::to_string(n)) + "=x,'21;1'";
  Define(def);
  ASSERT_EQ(ac::AcBalancePass(P("20260101"), P("20261231"), 0, 0, Sums({{"21", {"1", "0"}}})),
            rt::kStatusDataOutBound);
  EXPECT_EQ(Value("L1", 128), 0);
}

TEST_F(AcBalStmtTest, PostCalculationReplacesWholeQuotedLabelsOnly) {
  // Each quoted label becomes its position in the list less one, so the same statement gives other
  // numbers when the list is in another order. An unknown label is appended first: RES after X,Y
  // becomes 2. AA and BA contain A but are labels of their own.
  struct Case {
    const char* labels;
    const char* statement;
    const char* rewritten;
    const char* labelsAfter;
  } cases[] = {
      {"A,A_B", "_#('A_B')=_#('A')*2", "_#(1)=_#(0)*2", "A,A_B"},
      {"A_B,A", "_#('A')=_#('A_B')+_#('A')", "_#(1)=_#(0)+_#(1)", "A_B,A"},
      {"X,Y", "_#('RES')=_#('X')-_#('Y')", "_#(2)=_#(0)-_#(1)", "X,Y,RES"},
      {"", "_#('NEW')=5", "_#(0)=5", "NEW"},
      {"A", "_#('A')=_#('AA')+_#('BA')", "_#(0)=_#(1)+_#(2)", "A,AA,BA"},
      {"A", "X$='B'", "X$='B'", "A"},  // a quoted text that is no label stays
  };
  for (const Case& c : cases) {
    // A copy, since the rewrite appends new labels to the list it is given.
    std::string labels = c.labels;
    EXPECT_EQ(ac::AcPostCalcRewrite(c.statement, &labels), c.rewritten) << c.statement;
    EXPECT_EQ(labels, c.labelsAfter) << c.statement;
  }
}

TEST_F(AcBalStmtTest, PostCalculationRunsTheVariableWithLabelsAsElements) {
  // A has its own account and is also the parent of A_B, so it ends at 3 + 4 = 7.
  Define("A=Uno,'21;1':A_B=Dos,'22;1'");
  ASSERT_EQ(ac::AcBalancePass(P("20260101"), P("20261231"), 0, 0, Sums({{"21", {"3", "0"}}, {"22", {"4", "0"}}})),
            rt::kStatusOk);
  EXPECT_EQ(Labels(), "A,A_B");
  // The statement is held as text in POSTCLC3$, where the number is the argument of AcPostCalc. It
  // runs after the pass because its labels are replaced by the elements the pass gave them.
  ASSERT_EQ(rt::ExpExecStmt(P("POSTCLC3$=\"_#('TOT')=_#('A_B')*2+_#('A')\"")), rt::kStatusOk);
  ASSERT_EQ(ac::AcPostCalc(3), rt::kStatusOk);
  EXPECT_EQ(Labels(), "A,A_B,TOT");
  EXPECT_EQ(Value("TOT", 0), Num("15"));  // 4 * 2 + (3 + 4)
  EXPECT_EQ(ac::AcPostCalc(4), rt::kStatusOk) << "an empty variable does nothing";
}

TEST_F(AcBalStmtTest, BLabelOperators) {
  struct Case {
    const char* op;
    // c1 and c2 are the two labels' amounts this year, p1 and p2 those of the previous year. The
    // comparison holds if either year satisfies it: 3 >= 5 fails, but with 2 >= 1 the result is 1.
    int64_t c1, c2, p1, p2;
    Status status;
    int16_t result;
  } cases[] = {
      {">=", 5, 3, 0, 0, 0, 1},   {">=", 3, 5, 0, 0, 0, 1},  // previous 0 >= 0
      {">=", 3, 5, 1, 2, 0, 0},   {">=", 3, 5, 2, 1, 0, 1},   {"<", 3, 5, 0, 0, 0, 1},
      {"<", 5, 3, 1, 2, 0, 1},    {"<", 5, 3, 2, 1, 0, 0},    {"<", 5, 5, 5, 5, 0, 0},
      {"=", 5, 5, 0, 0, 147, 0},  {">", 5, 3, 0, 0, 147, 0},  {"<=", 1, 2, 0, 0, 147, 0},
      {"<>", 1, 2, 0, 0, 147, 0}, {"IS", 1, 2, 0, 0, 147, 0}, {"IS NOT", 1, 2, 0, 0, 147, 0},
      {"LIKE", 5, 3, 5, 3, 0, 0}, {"", 5, 3, 5, 3, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value that is no valid result, so a comparison that returns 0 without setting it
    // is noticed.
    int16_t result = -1;
    EXPECT_EQ(ac::AcBLabelCompare(P(c.op), c.c1, c.c2, c.p1, c.p2, &result), c.status) << c.op;
    if (c.status == 0) {
      EXPECT_EQ(result, c.result) << c.op << " " << c.c1 << " " << c.c2 << " " << c.p1 << " " << c.p2;
    }
  }
}

TEST_F(AcBalStmtTest, BLabelNativeTestsValuesAndSetsTheDescription) {
  // NOW will have an amount only this year, OLD only last year and NONE in neither, which
  // separates the cases of the one-label test.
  Define("NOW=\"Este año\",'21;1':OLD=\"Año, pasado\",'22;1':NONE=Nada,'23;1'");
  ASSERT_EQ(ac::AcBalancePass(P("20260101"), P("20261231"), 0, 0, Sums({{"21", {"10", "0"}}})), rt::kStatusOk);
  ASSERT_EQ(ac::AcBalancePass(P("20250101"), P("20251231"), 0, 128, Sums({{"22", {"4", "0"}}})), rt::kStatusOk);
  EXPECT_EQ(Eval("AcBLabel('OLD')").value, Num("1")) << "zero this year, not last year";
  EXPECT_EQ(S(rt::VarStrGet(rt::kSysStrLText)), "Año, pasado");
  EXPECT_EQ(Eval("AcBLabel('NOW')").value, Num("1"));
  EXPECT_EQ(Eval("AcBLabel('NONE')").value, 0);
  // The description is set even for a label that was never posted, as it comes from the definition
  // and not from the label list.
  EXPECT_EQ(S(rt::VarStrGet(rt::kSysStrLText)), "NADA");
  // This year decides: 10 >= 0. Last year's 0 >= 4 would fail.
  EXPECT_EQ(Eval("AcBLabel('NOW';'>=';'OLD')").value, Num("1"));
  EXPECT_EQ(Eval("AcBLabel('NOW';'<';'OLD')").value, Num("1")) << "last year 0 < 4";
  EXPECT_EQ(Eval("AcBLabel('NOW';'LIKE';'OLD')").value, 0);
  EXPECT_EQ(Eval("AcBLabel('NOW';'=';'OLD')").status, rt::kStatusSyntaxError);
  EXPECT_EQ(Eval("AcBLabel('NOW';'=')").status, rt::kStatusSyntaxError);
  // _LB moves the previous year's offset.
  rt::VarSysSet(rt::kSysLB, 0);
  EXPECT_EQ(Eval("AcBLabel('OLD')").value, 0);
  rt::VarSysSet(rt::kSysLB, 128);
}

TEST_F(AcBalStmtTest, TheLogHasALineForEachAccountAndLabelWithTrace) {
  const std::string log = dir_.path() + "/BALANCE_LOG.TXT";
  // Account 58 has no sums and therefore gets no line in the log.
  Define("ACT_CUR=Corriente,'43;1,57;1,58;1'");
  auto sums = Sums({{"43", {"300.5", "50"}}, {"57", {"70", "20.25"}}});
  ASSERT_EQ(rt::MsgLogStart(P(log)), rt::kStatusOk);
  ASSERT_EQ(ac::AcBalancePass(P("20260101"), P("20261231"), 0, 0, sums), rt::kStatusOk)
      << S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
  // The last column is a running total: 300.5 - 50 = 250.5, then 70 - 20.25 = 49.75 more makes
  // 300.25. The label and its parent follow with their elements, once the accounts are summed.
  EXPECT_EQ(ReadFile(log),
            ";43;1                   300.5           50        250.5\r\n"
            ";57;1                      70        20.25       300.25\r\n"
            "'(ACT_CUR)';_#(0)=300.25\r\n"
            "'(ACT)';_#(1)=300.25\r\n");
  rt::VarSysSet(rt::kSysTrace, 0);
  // Starting the log again empties the file, so the lines of the first pass cannot hide a missing
  // effect of the trace setting.
  ASSERT_EQ(rt::MsgLogStart(P(log)), rt::kStatusOk);
  ASSERT_EQ(ac::AcBalancePass(P("20260101"), P("20261231"), 0, 0, sums), rt::kStatusOk)
      << S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
  EXPECT_EQ(ReadFile(log), "");
  rt::VarSysSet(rt::kSysTrace, 1);
}

TEST_F(AcBalStmtTest, DefinitionFilesLoadBothOrNothing) {
  // Definition n is read from COBALn1.DAT and COBALn2.DAT, and their lines are joined with ":".
  // Number 8 has no second file and the second file of 9 is empty.
  WriteFile(dir_.path() + "/COBAL71.DAT", "ACT=Activo,'21;1'\r\nACT_B=B,'22;1'\r\n");
  WriteFile(dir_.path() + "/COBAL72.DAT", "PAS=Pasivo,'40;2'\r\n");
  WriteFile(dir_.path() + "/COBAL81.DAT", "ACT=Activo,'21;1'\r\n");
  WriteFile(dir_.path() + "/COBAL91.DAT", "ACT=Activo,'21;1'\r\n");
  WriteFile(dir_.path() + "/COBAL92.DAT", "");
  // These names belong to definition 99, the highest number accepted.
  WriteFile(dir_.path() + "/COBAL991.DAT", "A=a,'1;1'\r\n");
  WriteFile(dir_.path() + "/COBAL992.DAT", "B=b,'2;1'\r\n");
  ASSERT_EQ(ac::AcBalanceDefLoad(7), rt::kStatusOk);
  EXPECT_EQ(S(rt::DynStrTop(rt::kSlotModuleParms)), "ACT=Activo,'21;1':ACT_B=B,'22;1':PAS=Pasivo,'40;2'");
  rt::DynStrPop(rt::kSlotModuleParms);
  ASSERT_EQ(ac::AcBalanceDefLoad(99), rt::kStatusOk);
  rt::DynStrPop(rt::kSlotModuleParms);
  for (uint16_t n : {8, 9, 6, 100, 101, 991}) {
    const uint16_t depth = rt::DynStrCount(rt::kSlotModuleParms);
    EXPECT_EQ(ac::AcBalanceDefLoad(n), ac::kAcBalanceMissing) << n;
    EXPECT_EQ(rt::DynStrCount(rt::kSlotModuleParms), depth) << "nothing pushed for " << n;
  }
  // AcBalanceLabels loads the definition itself and leaves it pushed. The account query below
  // reads it from there, and the test pops it afterwards.
  EXPECT_EQ(S(ac::AcBalanceLabels(7)), "ACT,ACT_B,PAS");
  // Accounts follow the order of the labels asked for, not the order of the definition.
  EXPECT_EQ(S(ac::AcBalanceAccounts(P("PAS,ACT"))), "40;2,21;1");
  rt::DynStrPop(rt::kSlotModuleParms);
  // A failure comes back inside the returned pair as a status, so it must be tested before the
  // pair is read as text.
  rt::StrPair failed = ac::AcBalanceLabels(100);
  EXPECT_TRUE(rt::StrIsStatus(failed));
  EXPECT_EQ(rt::StrStatus(failed), ac::kAcBalanceMissing);
}

// A definition is two files joined, and an account list the accounts of every label asked for:
// either can pass what one text holds. Such a text is refused, never cut to its first bytes
// (a balance over part of its accounts would look right and be wrong).
TEST_F(AcBalStmtTest, ADefinitionOrAccountListLongerThanATextIsRefusedNotCut) {
  // One list of this length fits in a text and two do not, so each file is acceptable alone and
  // only the join fails.
  const std::string accounts(40000, '1');
  WriteFile(dir_.path() + "/COBAL71.DAT", "ACT=Activo,'" + accounts + "'\r\n");
  WriteFile(dir_.path() + "/COBAL72.DAT", "PAS=Pasivo,'" + accounts + "'\r\n");
  const uint16_t depth = rt::DynStrCount(rt::kSlotModuleParms);
  EXPECT_NE(ac::AcBalanceDefLoad(7), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotModuleParms), depth) << "nothing pushed";
  // One label asked for twice: its accounts twice are more than a text.
  Define("ACT=Activo,'" + accounts + "'");
  // Shows that the single list comes back whole, so the refusal below is due to the doubled length
  // alone.
  EXPECT_EQ(S(ac::AcBalanceAccounts(P("ACT"))), accounts);
  const rt::StrPair twice = ac::AcBalanceAccounts(P("ACT,ACT"));
  ASSERT_TRUE(rt::StrIsStatus(twice)) << twice.len;
  EXPECT_EQ(rt::StrStatus(twice), rt::kStatusStringTooLong);
}

class AcTemplateTest : public AcBalStmtTest {
 protected:
  void SetUp() override {
    AcBalStmtTest::SetUp();
    out_ = out_dir_.path() + "/BALANCE.TXT";
    // The template is found in the default folder by the file name of the output, so both are
    // called BALANCE.TXT. In a tagged line, "#[...]" holds the expression whose value is written
    // after the "#".
    WriteFile(dir_.path() + "/BALANCE.TXT",
              "Balance de situación\r\n"
              "Activo   #[X#*2]\r\n"
              "Pasivo   #[X#+1]\r\n"
              "Nota: \r\n");
    ASSERT_EQ(rt::ExpExecStmt(P("X#=21")), rt::kStatusOk);
  }
  // The output needs a folder of its own; in dir_ it would be the same file as its template.
  vntest::TestDir out_dir_;
  std::string out_;
};

TEST_F(AcTemplateTest, TaggedLinesAreRecomputedAndTheUsersLinesKept) {
  // No output exists yet, so the untagged lines come from the template, and X# = 21 gives 21 * 2 =
  // 42 and 21 + 1 = 22.
  ASSERT_EQ(ac::AcTemplateWrite(P(out_), P("#")), rt::kStatusOk);
  EXPECT_EQ(ReadFile(out_), "Balance de situación\r\nActivo   #42\r\nPasivo   #22\r\nNota: \r\n");
  // The user edits an untagged line and a tagged one; the numbers change.
  WriteFile(out_, "Balance de situación 2026\r\nActivo   #1\r\nPasivo   #2\r\nNota: revisado\r\n");
  ASSERT_EQ(rt::ExpExecStmt(P("X#=5")), rt::kStatusOk);
  ASSERT_EQ(ac::AcTemplateWrite(P(out_), P("#")), rt::kStatusOk);
  // The typed 1 and 2 give way to 5 * 2 = 10 and 5 + 1 = 6, while the heading and the note stay as
  // the user left them.
  EXPECT_EQ(ReadFile(out_), "Balance de situación 2026\r\nActivo   #10\r\nPasivo   #6\r\nNota: revisado\r\n");
}

TEST_F(AcTemplateTest, AFailureLeavesTheOutputByteForByte) {
  const std::string edited = "Balance editado\r\nActivo   #1\r\nPasivo   #2\r\nNota: mía\r\n";
  WriteFile(out_, edited);
  // The expression lacks its second operand. It stands after a good line, so the failure comes
  // when part of the output has already been worked out.
  WriteFile(dir_.path() + "/BALANCE.TXT", "Cabecera\r\nActivo   #[X#*]\r\nPie\r\n");
  EXPECT_GE(ac::AcTemplateWrite(P(out_), P("#")), rt::kStatusFatal);
  EXPECT_EQ(ReadFile(out_), edited);
  // No temporary file is left beside it.
  int files = 0;
  // The edited output must be the only regular file in the folder.
  for (const auto& e : std::filesystem::directory_iterator(out_dir_.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(AcTemplateTest, AnOutputThatIsItsOwnTemplateIsRefused) {
  const std::string templ = dir_.path() + "/BALANCE.TXT";
  const std::string before = ReadFile(templ);
  EXPECT_EQ(ac::AcTemplateWrite(P(templ), P("#")), rt::kStatusDataError);
  // The same file under another spelling, which a plain comparison of the path texts would not
  // recognise.
  EXPECT_EQ(ac::AcTemplateWrite(P(dir_.path() + "/./BALANCE.TXT"), P("#")), rt::kStatusDataError);
  EXPECT_EQ(ReadFile(templ), before);
}

TEST_F(AcTemplateTest, AMissingTemplateLeavesTheOutputAlone) {
  // The name exists only in the output folder, so the search for its template in the default
  // folder finds nothing.
  WriteFile(out_dir_.path() + "/OTHER.TXT", "mine\r\n");
  EXPECT_EQ(ac::AcTemplateWrite(P(out_dir_.path() + "/OTHER.TXT"), P("#")), rt::kStatusFileNotFound);
  EXPECT_EQ(ReadFile(out_dir_.path() + "/OTHER.TXT"), "mine\r\n");
}

}  // namespace
